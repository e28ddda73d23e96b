// The relative orientation of two calibrated images from point pairs: the
// essential matrix E with x2ᵀ E x1 = 0 for normalised points x = (x, y, 1).
//
// `FivePointEssentials` gives every real solution of five pairs (up to ten):
// E lies in the four-dimensional null space of the five epipolar rows, and
// det E = 0 with 2 E Eᵀ E - trace(E Eᵀ) E = 0 leave ten cubics in three
// unknowns; their Gauss-Jordan form gives the 10 x 10 matrix of multiplication
// by x on the remaining monomials, whose real eigenvectors are the solutions.
//
// `FindEssentialRansac` is the sampling loop around it: five distinct pairs
// drawn by a generator with a fixed seed, each solution scored by the squared
// Sampson distance (in single precision) against threshold², the best strictly
// larger inlier set kept, and the number of iterations cut to what the
// confidence needs for the best inlier share so far.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

namespace lumetra::at {

using Essential = std::array<double, 9>;  // row-major, unit Frobenius norm

// x1, x2: five normalised points each. Empty when the five are degenerate.
std::vector<Essential> FivePointEssentials(const std::array<double, 10>& x1, const std::array<double, 10>& x2);

// Squared Sampson distance of the pair (x1, x2) to E.
float SampsonError(const Essential& e, const cv::Point2d& x1, const cv::Point2d& x2);

// The best E of the sampling over the pairs (x1[i], x2[i]), with its inlier
// mask (one byte a pair, 1 for an inlier); nothing when fewer than five pairs
// or no sample gave five inliers.
//
// neededInliers > 0: a model with fewer inliers is of no use to the caller.
// Until one with that many is found, the sampling stops after the iterations
// that draw an all-inlier sample of such a model with the confidence (its
// outlier share (count - neededInliers) / count), and the best model so far,
// with fewer inliers than needed, comes back. Once one is found, the sampling
// goes on as without the bound: the same samples, model and mask.
std::optional<Essential> FindEssentialRansac(const std::vector<cv::Point2d>& x1, const std::vector<cv::Point2d>& x2,
                                             double threshold, double confidence, int maxIterations,
                                             std::vector<unsigned char>& mask, int neededInliers = 0);

// The same, as the 3 x 3 matrix and mask that cv::recoverPose takes.
bool FindEssentialMat(const std::vector<cv::Point2d>& x1, const std::vector<cv::Point2d>& x2, double threshold,
                      double confidence, int maxIterations, cv::Mat& e, cv::Mat& mask, int neededInliers = 0);

}  // namespace lumetra::at
