// SPDX-License-Identifier: Apache-2.0
// The software token's result codes: the protocol's (token/result_codes.h), under the software
// token's own namespace.
#ifndef KEYRA_SOFTTOKEN_STORE_TOKEN_ERRORS_H
#define KEYRA_SOFTTOKEN_STORE_TOKEN_ERRORS_H

#include "token/result_codes.h"

namespace softtoken {

// Each code by name, since a header brings in no namespace whole: a code the token answers is named
// here.
using keyra::codes::kErrAccessDenied;
using keyra::codes::kErrAlreadyExists;
using keyra::codes::kErrBeyondEnd;
using keyra::codes::kErrBufferTooSmall;
using keyra::codes::kErrBusy;
using keyra::codes::kErrDeviceAlreadyOpen;
using keyra::codes::kErrDeviceNotOpen;
using keyra::codes::kErrDirNotEmpty;
using keyra::codes::kErrInternal;
using keyra::codes::kErrInUse;
using keyra::codes::kErrInvalidHandle;
using keyra::codes::kErrInvalidParameter;
using keyra::codes::kErrNameTooLong;
using keyra::codes::kErrNoDevice;
using keyra::codes::kErrNoFileOpen;
using keyra::codes::kErrNotFound;
using keyra::codes::kErrNotSupported;
using keyra::codes::kErrOutOfMemory;
using keyra::codes::kErrOutOfSpace;
using keyra::codes::kErrOutputTooSmall;
using keyra::codes::kErrPinBlocked;
using keyra::codes::kErrPinNotSet;
using keyra::codes::kErrReadOnly;
using keyra::codes::kErrStoreFailure;
using keyra::codes::kErrTooDeep;
using keyra::codes::kErrTooManyContexts;
using keyra::codes::kErrUnknownAlgorithm;
using keyra::codes::kErrUnknownCodeRef;
using keyra::codes::kErrUnknownKey;
using keyra::codes::kErrUnknownSelector;
using keyra::codes::kErrWrongKind;
using keyra::codes::kErrWrongPin;
using keyra::codes::kOk;

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_STORE_TOKEN_ERRORS_H
