// What the book and a vdir last agreed on, kept beside the book in "Quorvelin.sync" and written
// afresh, durably, with every run's changes:
//
//   Quorvelin sync state\n
//   vdir <device> <inode> <path>\n
//   friend <uid> <length> <hash> <card> <mtime ns> <inode> <card hash> <base length>\n
//   <base text>\n
//   ...
//   end\n
//
// For each friend in step: its UID, its text's length and hash (store/identities.h), the card's
// file name, its modification time and inode (as vdirsyncer tells a card that changed), the hash
// of its content, and the text both sides last agreed on (the base of a merge). <path>, <uid> and
// <card> are escaped (store/escaped.h); the hashes are 16 hexadecimal digits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/folder_lock.h"
#include "store/identities.h"
#include "store/outcome.h"

namespace bridge {

struct Agreed {
    std::string uid;
    store::TextKey text;
    std::string card;  // the card's file name
    std::int64_t modifiedNs = 0;
    std::uint64_t inode = 0;
    std::uint64_t cardHash = 0;
    std::string base;  // the friend's text both sides last agreed on
};

struct SyncState {
    std::string vdirPath;
    std::uint64_t vdirDevice = 0;
    std::uint64_t vdirInode = 0;
    std::vector<Agreed> friends;
};

std::string stateBytes(const SyncState& state);

// False when the bytes are not a whole state (then `state` says nothing).
bool parseState(std::string_view bytes, SyncState& state);

// The state beside the book; none when there is none, or it is not whole (then every friend and
// card is new to the other side, and nothing is lost). The failure when it cannot be read.
std::optional<store::Problem> readState(const store::LockHeld& held, store::Action action,
                                        std::optional<SyncState>& state);

// Writes the state afresh, flushed, in place of the old one.
std::optional<store::Problem> writeState(const store::LockHeld& held, store::Action action,
                                         const SyncState& state);

// The hash of a card's content as it tells a change: the lines that only say when or with what
// the card was written (REV, PRODID, LAST-MODIFIED) left out, as vdirsyncer leaves them out.
std::uint64_t cardHash(std::string_view card);

}  // namespace bridge
