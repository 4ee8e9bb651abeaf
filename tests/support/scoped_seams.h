// A test's hold on one owner's seams (its struct of calls that a test may replace):
// the seams as they were are put back when the hold goes out of scope, so that a case
// or a fixture that points them at fakes restores nothing by hand.
#pragma once

namespace vantorel::test {

template <typename TSeams>
class TScopedSeams {
 public:
  explicit TScopedSeams(TSeams& seams) : seams_(seams), saved_(seams) {}
  TScopedSeams(const TScopedSeams&) = delete;
  TScopedSeams& operator=(const TScopedSeams&) = delete;
  ~TScopedSeams() { seams_ = saved_; }

 private:
  TSeams& seams_;
  const TSeams saved_;
};

}  // namespace vantorel::test
