# varmokw: 32-bit Windows console program, binary64 reals, 30000 body slots.
set(VARMOK_REAL   double)
set(VARMOK_NBMAX  30000)
set(VARMOK_SYSTEM windows)
