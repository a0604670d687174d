// a * b + c in a translation unit of its own, compiled with the options of
// the simulation libraries. The function may use fused multiply-add
// instructions, so only -ffp-contract=off keeps the product rounded before
// the sum, as every formula of the simulation needs.
#include "fp_contract.h"

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("fma")))
#endif
double
mul_add(double a, double b, double c) {
  return a * b + c;
}
