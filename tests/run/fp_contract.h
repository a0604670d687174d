#pragma once
// a * b + c, compiled like the simulation libraries (fp_contract.cpp).
double mul_add(double a, double b, double c);
