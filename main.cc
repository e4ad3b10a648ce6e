// VELDORAX, a long distance phone bill estimator. Wires the real host into the console and
// file layer, runs the estimator and returns its exit status.
#include "console_layer/runner.h"
#include "estimator/estimator.h"

int main() { return vx::run_program(vx::run_estimator); }
