// How many presses of "+" take triangle mode to square mode: the first hands
// over to the morph at step 0, and ten steps of 3 degrees reach step 30 and
// the square set-up. The unit tests and the end-to-end tests both count on it.
#pragma once

namespace testing_support {

inline constexpr int kPlusesToSquares = 11;

}  // namespace testing_support
