// The estimator: the whole run from the banner to the form feed, written against the
// operations of the console and file layer.
#ifndef VELDORAX_ESTIMATOR_ESTIMATOR_H_
#define VELDORAX_ESTIMATOR_ESTIMATOR_H_

namespace vx {

// Runs the program; a failure or the normal end leaves it through the layer's exceptions.
void run_estimator();

}  // namespace vx

#endif  // VELDORAX_ESTIMATOR_ESTIMATOR_H_
