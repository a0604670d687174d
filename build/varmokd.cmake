# varmokd: Linux program, binary64 reals, 300 body slots.
set(VARMOK_REAL   double)
set(VARMOK_NBMAX  300)
set(VARMOK_SYSTEM linux)
