# varmokq: Linux program, binary128 reals (libquadmath), 300 body slots.
set(VARMOK_REAL   quad)
set(VARMOK_NBMAX  300)
set(VARMOK_SYSTEM linux)
