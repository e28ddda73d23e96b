#pragma once
// The upper median of a list of numbers: the value at index n / 2 of the sorted
// values, so the upper of the two middle ones for an even count; 0 for none.
#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace lumetra::base {

inline double UpperMedian(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// 1.4826 times the median absolute deviation from the median (both upper
// medians): the standard deviation of normal values, unmoved by a few outliers.
inline double RobustSigma(std::vector<double> values) {
  if (values.empty()) return 0;
  const double median = UpperMedian(values);
  for (double& v : values) v = v < median ? median - v : v - median;
  return 1.4826 * UpperMedian(std::move(values));
}

}  // namespace lumetra::base
