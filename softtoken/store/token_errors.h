// The software token's result codes: the protocol's (token/result_codes.h), under the software
// token's own namespace.
#ifndef KEYRA_SOFTTOKEN_TOKEN_ERRORS_H
#define KEYRA_SOFTTOKEN_TOKEN_ERRORS_H

#include "token/result_codes.h"

namespace softtoken {

using namespace keyra::codes;

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_TOKEN_ERRORS_H
