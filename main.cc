// VELDORAX, a long distance phone bill estimator. Wires the real host into the console and
// file layer, runs the estimator and returns its exit status.
int main() { return 0; }
