// SPDX-License-Identifier: Apache-2.0
// The stand-in: a 64-bit token library whose entries are made by a 32-bit host process that
// loads the real one (host.cpp, host_win.cpp), over the channel of protocol.h (standin.cpp on
// POSIX, standin_win.cpp on Windows).
//
// - The host is started at the first call, once per process: KEYRA_SURROGATE_HOST names it, and
//   without that setting it is keyra-surrogate-host (on Windows keyra-surrogate-host.exe) beside
//   the stand-in. It loads the library that KEYRA_SURROGATE_LIBRARY names (on Windows, without the
//   setting, KYRADL20-real.dll beside the host). When it cannot start, every entry answers
//   kErrNotSupported and the reason is told once on standard error; an entry the library lacks
//   answers the same.
// - Each caller thread has its own slot, and with it its own host thread; a thread that ends
//   releases both.
// - Context handles are the stand-in's own, translated to the host's, never reused in the process.
// - A host that ends during a call, or answers what no host answers, makes the call answer
//   kErrSurrogateLost, never retried; the contexts it held answer the same until deleted (which
//   succeeds). A host that ends before it took a call is replaced by a new one, unseen. A waiting
//   caller learns of the host's end within 0.1 s.
// - A store the program chooses for the software token (softtoken/entries/use_store.h) is passed on
//   to the host's library, and to every host started after it, before that host takes a call; a
//   library without that export answers kErrNotSupported (POSIX).
// - A child forked without exec (POSIX) shares nothing of it: its first call starts a host of its
//   own, and
//   its parent's contexts answer kErrSurrogateLost there.
#ifndef KEYRA_SURROGATE_STANDIN_H
#define KEYRA_SURROGATE_STANDIN_H

#include <cstddef>
#include <cstdint>

#include "surrogate/call_layout.h"

namespace surrogate {

// Makes the call of kEntries[index] with `args`.
int32_t Forward(std::size_t index, const Argument* args);

// Chooses the store `path` (null: none) in the host's library, as KeyraSoftTokenUseStore does.
int32_t ChooseStore(const char* path);

// The host library's answers to KeyraSoftTokenStorePath and KeyraSoftTokenStoreVersion, with the
// same arguments and results (kErrNotSupported when it lacks them).
int32_t StorePath(char* path, int32_t* size);
int32_t StoreVersion(int32_t* version, int32_t* newest);

}  // namespace surrogate

#endif  // KEYRA_SURROGATE_STANDIN_H
