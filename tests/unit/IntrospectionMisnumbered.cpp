// A type whose own attributes are not numbered from 258 upward in declaration
// order: the library's headers refuse it at compile time. The test compiles
// this file with FERROW_SECOND_NUMBER set to the second attribute's number
// and expects 259 to compile and any other number to fail.
#include "Ferrow/PatternMacros.h"

namespace Hardware {

#define FERROW_TEST_ATTRIBUTES(X, S)             \
  X(S, SETTABLE, 258, first, First, bool, false) \
  X(S, SETTABLE, FERROW_SECOND_NUMBER, second, Second, bool, false)

class Numbered : public Zel::Entity {
  FERROW_ENTITY(Numbered, FERROW_TEST_ATTRIBUTES)
};

}  // namespace Hardware
