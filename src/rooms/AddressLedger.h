#pragma once
// What the room service remembers of each client address across its connections: the rooms
// that address has waiting for a guest, and its failed joins by name with the wait they earn;
// and of each name part of a code ("ada" of "ada1234"), the failed joins of its codes from
// every address, so that a guesser with many addresses earns the wait all the same.
// Every call takes a lock for its one short step, so the event loops of a server share one
// ledger; an engine without a shared one keeps its own.

#include <mutex>
#include <string>
#include <unordered_map>

#include "rooms/RoomSettings.h"

namespace bv {

// Failed joins by name of one connection or one address. The first `free` cost nothing; each
// further one makes the next join wait, 0.1 s after the first of them and twice as long after
// each next, up to `maxDelay`. A record quiet for `forgetAfter` seconds starts again from 0.
struct JoinFailures {
    int count = 0;
    double last = 0;
    double waitUntil = 0;
    void Fail(double now, int free, double maxDelay, double forgetAfter);
    double WaitLeft(double now) const { return waitUntil > now ? waitUntil - now : 0; }
};

class AddressLedger {
  public:
    explicit AddressLedger(const RoomSettings& settings);
    // Failed joins are forgotten after one lobby's life without one: within it, an address
    // gets its free failures once.
    static double ForgetAfter(const RoomSettings& settings);

    // Seconds a join by name from this address must still wait; 0 when it may go ahead.
    double JoinWaitLeft(const std::string& address, double now);
    void JoinFailed(const std::string& address, double now);
    // The same for the codes of one name part, whoever asks.
    double NameWaitLeft(const std::string& namePart, double now);
    void NameFailed(const std::string& namePart, double now);
    // "ada" of "ada1234": the name with its trailing digits taken off.
    static std::string NamePart(const std::string& foldedName);

    // Whether the address has fewer than `max` rooms waiting for a guest. Two loops may both
    // be told yes at once and open one each: the cap holds within a room per loop.
    bool MayAddWaitingRoom(const std::string& address, int max);
    void AddWaitingRoom(const std::string& address);
    void WaitingRoomDone(const std::string& address);

  private:
    struct Record {
        JoinFailures joins;
        int waitingRooms = 0;
    };
    // Drops records that hold nothing any more, once there are many.
    void Prune(double now);

    int free_;
    double maxDelay_;
    int freePerName_;
    double maxDelayPerName_;
    double forgetAfter_;
    std::mutex mutex_;
    std::unordered_map<std::string, Record> records_;
    std::unordered_map<std::string, JoinFailures> names_;
};

}  // namespace bv
