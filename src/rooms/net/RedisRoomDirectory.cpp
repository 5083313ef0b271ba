#include "rooms/net/RedisRoomDirectory.h"

#include <hiredis/hiredis.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "rooms/AddressLedger.h"
#include "rooms/SecretSource.h"

namespace bv {

namespace {

// What the scripts share. Keys, all under "bv:":
//   node:ID         the address of a live node, with the node's expiry
//   nodes           the ids of the nodes that registered
//   noderooms:ID    the names of a node's rooms
//   room:NAME       hash: node, game, max, players, open, visible, lobby (count), order,
//                   p:KEY (a lobby property, "i5" or "stext")
//   held:NAME       sorted set: reservations of seats in the room, scored by their expiry (ms)
//   res:TOKEN       hash: room (the room a reservation is for), group (the address group it
//                   counts for, when its seat is on another node), with the reservation's expiry
//   group:GROUP     sorted set: the rooms on other nodes where an address group was given a
//                   seat, scored by when that stops counting; one whose seat was taken leaves
//   name:PART       hash: count, last, until (ms): the failed joins of the codes of a name part
//   waiting         sorted set by age: the rooms a random search may find (open, listed,
//                   with lobby properties, not full of players)
//   order           the counter that ages rooms
//   handover:NAME   the record of a room handed over to the node its room:NAME names (which
//                   then holds `moving`), until that node takes it, for a while
constexpr const char* kPrelude = R"lua(
local K = 'bv:'
local function now_ms()
  local t = redis.call('TIME')
  return tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
end
local function address_of(node)
  return redis.call('GET', K .. 'node:' .. node)
end
-- A node whose registration lapsed may still hold its rooms, cut off from Redis: their names
-- stay taken while its hold lasts, though nobody is sent to them.
local function held_by(node)
  return redis.call('EXISTS', K .. 'nodehold:' .. node) == 1
end
local function drop(name, node)
  redis.call('DEL', K .. 'room:' .. name, K .. 'held:' .. name)
  redis.call('ZREM', K .. 'waiting', name)
  redis.call('SREM', K .. 'noderooms:' .. node, name)
end
local function drop_node(node)
  for _, name in ipairs(redis.call('SMEMBERS', K .. 'noderooms:' .. node)) do
    if redis.call('HGET', K .. 'room:' .. name, 'node') == node then drop(name, node) end
  end
  redis.call('DEL', K .. 'noderooms:' .. node, K .. 'draining:' .. node)
  redis.call('SREM', K .. 'nodes', node)
end
-- A room handed over whose record nobody took in time: it was never opened again.
local function stale(name)
  return redis.call('HEXISTS', K .. 'room:' .. name, 'moving') == 1 and
         redis.call('EXISTS', K .. 'handover:' .. name) == 0
end
-- A listed room of a live node, its lapsed reservations gone; a dead node's room is dropped.
local function room(name, now)
  local f = redis.call('HMGET', K .. 'room:' .. name, 'node', 'game', 'max', 'players', 'open',
                       'visible', 'moving')
  if not f[1] then return nil end
  if f[7] and redis.call('EXISTS', K .. 'handover:' .. name) == 0 then
    drop(name, f[1])
    return nil
  end
  local addr = address_of(f[1])
  if not addr then
    if not held_by(f[1]) then drop(name, f[1]) end
    return nil
  end
  local held = K .. 'held:' .. name
  redis.call('ZREMRANGEBYSCORE', held, '-inf', now)
  return {node = f[1], addr = addr, game = f[2], max = tonumber(f[3]),
          free = tonumber(f[3]) - tonumber(f[4]) - redis.call('ZCARD', held),
          open = f[5] == '1', visible = f[6] == '1'}
end
-- Who asks for a seat: this node, the asker's address group, how many seats on other nodes
-- the group may hold at once and how long one it never took counts (ms).
local function asker(node, group, cap, linger)
  return {node = node, group = group, cap = tonumber(cap), linger = tonumber(linger)}
end
-- Milliseconds until the group may be given a seat on another node (in the room `name`, when
-- given: it is held one room's seat untaken only once a while); 0 when it may now.
-- Entries that stopped counting are read past here (they score `now` or less) and taken out
-- when the group is given its next seat.
local function group_wait(a, now, name)
  if a.group == '' then return 0 end
  local key = K .. 'group:' .. a.group
  if name then
    local again = tonumber(redis.call('ZSCORE', key, name) or '0')
    if again > now then return math.max(1, again - now) end
  end
  local after = '(' .. now
  if redis.call('ZCOUNT', key, after, '+inf') < a.cap then return 0 end
  local first = redis.call('ZRANGEBYSCORE', key, after, '+inf', 'WITHSCORES', 'LIMIT', 0, 1)
  return math.max(1, tonumber(first[2]) - now)
end
local function held_by_group(a, name, now)
  return a.group ~= '' and
         tonumber(redis.call('ZSCORE', K .. 'group:' .. a.group, name) or '0') > now
end
local function hold(name, r, token, now, ttl, a)
  redis.call('ZADD', K .. 'held:' .. name, now + ttl, token)
  local res = K .. 'res:' .. token
  -- A seat on the asker's own node is taken at once; one elsewhere counts for its group.
  if a and a.group ~= '' and r.node ~= a.node then
    redis.call('HSET', res, 'room', name, 'group', a.group)
    local key = K .. 'group:' .. a.group
    redis.call('ZREMRANGEBYSCORE', key, '-inf', now)
    redis.call('ZADD', key, now + a.linger, name)
    redis.call('PEXPIRE', key, math.max(a.linger, ttl))
  else
    redis.call('HSET', res, 'room', name)
  end
  redis.call('PEXPIRE', res, ttl)
  return {'seat', name, r.node, r.addr, token}
end
-- The budget of failed joins of a name part's codes: past `free` failures each one makes the
-- next join of such a code wait, 100 ms doubling to `maxd`; forgotten after `forget` quiet.
local function name_wait(part, now)
  if part == '' then return 0 end
  local till = tonumber(redis.call('HGET', K .. 'name:' .. part, 'until') or '0')
  return till > now and till - now or 0
end
local function name_failed(part, now, free, maxd, forget)
  if part == '' then return end
  local key = K .. 'name:' .. part
  local f = redis.call('HMGET', key, 'count', 'last', 'until')
  local count, last, till = tonumber(f[1] or '0'), tonumber(f[2] or '0'), tonumber(f[3] or '0')
  if count > 0 and now - last >= forget and now >= till then count = 0 end
  count = count + 1
  if count > free then
    till = math.max(till, now + math.min(maxd, 100 * 2 ^ math.min(count - free - 1, 30)))
  end
  redis.call('HSET', key, 'count', count, 'last', now, 'until', math.floor(till))
  redis.call('PEXPIRE', key, math.floor(forget + maxd))
end
local function seat_by_name(name, game, token, now, ttl, a)
  local r = room(name, now)
  if not r then return {'fail', 1} end
  if r.game ~= game then return {'fail', 11, r.game} end
  if r.free < 1 then return {'fail', 2} end
  if not r.open then return {'fail', 3} end
  if r.node ~= a.node then
    local wait = group_wait(a, now, name)
    if wait > 0 then return {'fail', 10, 'seats', wait} end
  end
  return hold(name, r, token, now, ttl, a)
end
-- The room in `waiting` or out of it, as it is now. A draining node's rooms are found by name
-- only: it leaves random matchmaking.
local function place(name, node, max, players, open, visible, lobby, order)
  if open == '1' and visible == '1' and tonumber(lobby) > 0 and
     tonumber(players) < tonumber(max) and
     redis.call('EXISTS', K .. 'draining:' .. node) == 0 then
    redis.call('ZADD', K .. 'waiting', order, name)
  else
    redis.call('ZREM', K .. 'waiting', name)
  end
end
local function rewait(name)
  local f = redis.call('HMGET', K .. 'room:' .. name, 'max', 'players', 'open', 'visible', 'lobby',
                       'order', 'node')
  if f[1] then
    place(name, f[7], f[1], f[2], f[3], f[4], f[5], f[6])
  else
    redis.call('ZREM', K .. 'waiting', name)
  end
end
-- The player count and state of a room of `node` written, as that node sees them now.
local function counted(name, node, players, open, visible)
  local key = K .. 'room:' .. name
  local f = redis.call('HMGET', key, 'node', 'max', 'lobby', 'order')
  if f[1] ~= node then return end
  redis.call('HSET', key, 'players', players, 'open', open, 'visible', visible)
  place(name, node, f[2], players, open, visible, f[3], f[4])
end
-- ARGV from i: name, node, game, max, players, open, visible, lobby count, then key, value...
local function list(i)
  local name, node = ARGV[i], ARGV[i + 1]
  local key = K .. 'room:' .. name
  local owner = redis.call('HGET', key, 'node')
  if owner and owner ~= node then
    if (address_of(owner) or held_by(owner)) and not stale(name) then return {'fail', 4} end
    drop(name, owner)
  end
  redis.call('DEL', key, K .. 'held:' .. name)
  local order = redis.call('INCR', K .. 'order')
  local fields = {'node', node, 'game', ARGV[i + 2], 'max', ARGV[i + 3], 'players', ARGV[i + 4],
                  'open', ARGV[i + 5], 'visible', ARGV[i + 6], 'lobby', ARGV[i + 7],
                  'order', order}
  for j = 0, tonumber(ARGV[i + 7]) - 1 do
    fields[#fields + 1] = 'p:' .. ARGV[i + 8 + 2 * j]
    fields[#fields + 1] = ARGV[i + 9 + 2 * j]
  end
  redis.call('HSET', key, unpack(fields))
  redis.call('SADD', K .. 'noderooms:' .. node, name)
  place(name, node, ARGV[i + 3], ARGV[i + 4], ARGV[i + 5], ARGV[i + 6], ARGV[i + 7], order)
  return {'created', name}
end
)lua";

// Each script is the prelude and one body. Their ARGV are in the comments.
enum Which {
    kFind,
    kSeat,
    kUse,
    kLocate,
    kList,
    kUpdate,
    kRemove,
    kSweep,
    kDrain,
    kLeave,
    kHandOver,
    kScripts
};
constexpr const char* kBodies[kScripts] = {
    // find: game, max (0 any), token, ttl ms, node, group, cap, linger ms, filter count,
    // key, value..., then optionally the listing to make when nothing is found (as list). A
    // group that holds all the seats elsewhere it may is given only a room of its own node,
    // and none is given a seat again on another node that it was given one in and left.
    R"lua(
local now = now_ms()
local game, max, token, ttl = ARGV[1], tonumber(ARGV[2]), ARGV[3], tonumber(ARGV[4])
local a = asker(ARGV[5], ARGV[6], ARGV[7], ARGV[8])
local here_only = group_wait(a, now) > 0
local n = tonumber(ARGV[9])
-- Each waiting room is looked at in one read of its fields and its filter's properties, its
-- seats counted against the reservations that have not run out (a handed-over room is closed
-- until its new node has it, so it is passed over here); the first that passes is taken when
-- its node is alive.
local fields = {'node', 'game', 'max', 'players', 'open', 'visible'}
for j = 0, n - 1 do fields[#fields + 1] = 'p:' .. ARGV[10 + 2 * j] end
local after = '(' .. now
for _, name in ipairs(redis.call('ZRANGE', K .. 'waiting', 0, -1)) do
  local f = redis.call('HMGET', K .. 'room:' .. name, unpack(fields))
  local ok = f[1] and f[5] == '1' and f[6] == '1' and f[2] == game and
             (max == 0 or tonumber(f[3]) == max) and
             not (f[1] ~= a.node and (here_only or held_by_group(a, name, now)))
  for j = 0, n - 1 do
    if not ok then break end
    ok = f[7 + j] == ARGV[11 + 2 * j]
  end
  if ok and tonumber(f[3]) - tonumber(f[4]) -
            redis.call('ZCOUNT', K .. 'held:' .. name, after, '+inf') >= 1 then
    -- Its node alive (a room of one that is not is dropped, unless its names are held).
    local addr = address_of(f[1])
    if addr then return hold(name, {node = f[1], addr = addr}, token, now, ttl, a) end
    if not held_by(f[1]) then drop(name, f[1]) end
  end
end
if ARGV[10 + 2 * n] then return list(10 + 2 * n) end
return {'fail', 5}
)lua",
    // seat: name, game, token, ttl ms, node, group, cap, linger ms, then the name part of the
    // name with its budget: part, free, longest wait ms, forget ms
    R"lua(
local now = now_ms()
local part, free, maxd, forget = ARGV[9], tonumber(ARGV[10]), tonumber(ARGV[11]),
                                 tonumber(ARGV[12])
local wait = name_wait(part, now)
if wait > 0 then return {'fail', 10, 'name', wait} end
local r = seat_by_name(ARGV[1], ARGV[2], ARGV[3], now, tonumber(ARGV[4]),
                       asker(ARGV[5], ARGV[6], ARGV[7], ARGV[8]))
if r[1] == 'fail' and r[2] ~= 10 then name_failed(part, now, free, maxd, forget) end
return r
)lua",
    // use: name, game, reservation, then the room as it is with its new player: node,
    // players, open, visible, then the name part of the name with its budget (as seat). A
    // reservation that is gone is no loss while the room has another free seat: that one is
    // taken instead. Either way the new count is written in the same step as the reservation
    // goes, so that the seat is never free in between. A join whose reservation was not handed
    // out for this room is a guess at its code like any other: it waits for the name part's
    // wait, and a failure counts against it. One that was is no guess, and its failure says so.
    R"lua(
local now = now_ms()
local name, res = ARGV[1], ARGV[3]
local part, free, maxd, forget = ARGV[8], tonumber(ARGV[9]), tonumber(ARGV[10]),
                                 tonumber(ARGV[11])
local held = K .. 'held:' .. name
local f = redis.call('HMGET', K .. 'res:' .. res, 'room', 'group')
local good = f[1] == name
if not good then
  local wait = name_wait(part, now)
  if wait > 0 then return {'fail', 10, 'name', wait} end
end
local at = redis.call('ZSCORE', held, res)
redis.call('DEL', K .. 'res:' .. res)
redis.call('ZREM', held, res)
-- Taken: it no longer counts against the address group it was given to.
if good and f[2] then redis.call('ZREM', K .. 'group:' .. f[2], name) end
if not (good and at and tonumber(at) > now) then
  local function miss(code, game)
    if not good then
      name_failed(part, now, free, maxd, forget)
      return {'fail', code, game or ''}
    end
    return {'fail', code, game or '', 'reserved'}
  end
  local r = room(name, now)
  if not r then return miss(1) end
  if r.game ~= ARGV[2] then return miss(11, r.game) end
  if r.free < 1 then return miss(2) end
  if not r.open then return miss(3) end
end
counted(name, ARGV[4], ARGV[5], ARGV[6], ARGV[7])
return {'used', res}
)lua",
    // locate: name, the asking node, the reservation of a join ('' none), then for a guess at
    // a code the name part and its budget (as seat), else ''. A room handed over to the asker
    // comes with its record, to the first asker only. A reservation handed out for the room is
    // spent when the room is not found, and the answer says it was one.
    R"lua(
local now = now_ms()
local name, res = ARGV[1], ARGV[3]
local part, free, maxd, forget = ARGV[4], tonumber(ARGV[5]), tonumber(ARGV[6]), tonumber(ARGV[7])
local given = res ~= '' and redis.call('HMGET', K .. 'res:' .. res, 'room', 'group') or {}
local reserved = given[1] == name
if reserved then part = '' end
local wait = name_wait(part, now)
if wait > 0 then return {'fail', 10, 'name', wait} end
local r = room(name, now)
if not r then
  if reserved then
    -- Its client came for it: the seat no longer counts against its address group.
    redis.call('DEL', K .. 'res:' .. res)
    if given[2] then redis.call('ZREM', K .. 'group:' .. given[2], name) end
    return {'fail', 1, '', 'reserved'}
  end
  name_failed(part, now, free, maxd, forget)
  return {'fail', 1}
end
if r.node == ARGV[2] and redis.call('HEXISTS', K .. 'room:' .. name, 'moving') == 1 then
  local record = redis.call('GET', K .. 'handover:' .. name)
  redis.call('DEL', K .. 'handover:' .. name)
  redis.call('HDEL', K .. 'room:' .. name, 'moving')
  return {'adopt', name, r.node, r.addr, record}
end
return {'at', name, r.node, r.addr}
)lua",
    // list: as list()
    R"lua(
return list(1)
)lua",
    // update: name, node, players, open, visible, and optionally a reservation spent by the
    // player this count takes in, after the count
    R"lua(
counted(ARGV[1], ARGV[2], ARGV[3], ARGV[4], ARGV[5])
if ARGV[6] then
  redis.call('ZREM', K .. 'held:' .. ARGV[1], ARGV[6])
  redis.call('DEL', K .. 'res:' .. ARGV[6])
end
return 1
)lua",
    // remove: name, node
    R"lua(
if redis.call('HGET', K .. 'room:' .. ARGV[1], 'node') == ARGV[2] then drop(ARGV[1], ARGV[2]) end
return 0
)lua",
    // sweep: the rooms of every node whose key has lapsed leave the directory
    R"lua(
for _, node in ipairs(redis.call('SMEMBERS', K .. 'nodes')) do
  if not address_of(node) and not held_by(node) then drop_node(node) end
end
return 0
)lua",
    // drain: node. Its rooms leave random matchmaking, and stay out.
    R"lua(
redis.call('SET', K .. 'draining:' .. ARGV[1], '1')
for _, name in ipairs(redis.call('SMEMBERS', K .. 'noderooms:' .. ARGV[1])) do
  redis.call('ZREM', K .. 'waiting', name)
end
return 0
)lua",
    // leave: node
    R"lua(
drop_node(ARGV[1])
redis.call('DEL', K .. 'node:' .. ARGV[1], K .. 'nodehold:' .. ARGV[1])
return 0
)lua",
    // handover: name, node, record, keep ms. The room goes to the live node that is not
    // draining and has the fewest rooms; it is closed to joins until that node has it.
    R"lua(
local name, node = ARGV[1], ARGV[2]
local key = K .. 'room:' .. name
if redis.call('HGET', key, 'node') ~= node then return {'fail', 1} end
local best, fewest
for _, other in ipairs(redis.call('SMEMBERS', K .. 'nodes')) do
  if other ~= node and address_of(other) and
     redis.call('EXISTS', K .. 'draining:' .. other) == 0 then
    local n = redis.call('SCARD', K .. 'noderooms:' .. other)
    if not best or n < fewest then best, fewest = other, n end
  end
end
if not best then return {'alone'} end
redis.call('SET', K .. 'handover:' .. name, ARGV[3], 'PX', ARGV[4])
redis.call('HSET', key, 'node', best, 'open', '0', 'moving', '1')
redis.call('DEL', K .. 'held:' .. name)
redis.call('ZREM', K .. 'waiting', name)
redis.call('SREM', K .. 'noderooms:' .. node, name)
redis.call('SADD', K .. 'noderooms:' .. best, name)
return {'moved', name, best, address_of(best)}
)lua",
};

// The leading letter keeps the types apart: the number 5 becomes "i5" and the text "5" becomes
// "s5". The find script compares these strings for equality, so listings and filters must both be
// encoded here.
std::string Encoded(const PropertyValue& v) {
    if (auto i = std::get_if<std::int32_t>(&v)) return "i" + std::to_string(*i);
    return "s" + std::get<std::string>(v);
}

// Copies by length, so text holding zero bytes stays whole. A nil or an array gives an empty
// string, the same as an empty text does.
std::string Str(const redisReply& r) {
    if (r.type == REDIS_REPLY_STRING || r.type == REDIS_REPLY_STATUS || r.type == REDIS_REPLY_ERROR)
        return std::string(r.str, r.len);
    if (r.type == REDIS_REPLY_INTEGER) return std::to_string(r.integer);
    return "";
}

// Only the code and the message are set; the kind stays at its default.
SeatAnswer Failed(std::int16_t code, std::string message) {
    SeatAnswer a;
    a.code = code;
    a.message = std::move(message);
    return a;
}

SeatAnswer Unavailable() {
    return Failed(room_error::kDirectoryUnavailable,
                  "matchmaking is unavailable for now: the room directory cannot be reached");
}

}  // namespace

RedisRoomDirectory::RedisRoomDirectory(Options options, LogFn log)
    : options_(std::move(options)), log_(std::move(log)) {
    std::string error;
    ParseUrl(options_.url, host_, port_, error, &tls_);
    node_ = NewToken().substr(0, 16);
}

RedisRoomDirectory::~RedisRoomDirectory() { Stop(); }

bool RedisRoomDirectory::ParseUrl(const std::string& url, std::string& host, int& port,
                                  std::string& error, bool* tls) {
    std::string rest;
    for (const char* scheme : {"redis://", "rediss://"}) {
        if (url.rfind(scheme, 0) == 0) rest = url.substr(std::string(scheme).size());
    }
    if (tls) *tls = url.rfind("rediss://", 0) == 0;
    // The URL is in the command line and the log: the user and password come from a file or
    // the environment instead.
    if (rest.find('@') != std::string::npos) {
        error =
            "a redis URL may not hold a user or password (the command line and the log would "
            "show them): give redis://HOST:PORT and the password in --redis-password-file "
            "or BRIMVALE_REDIS_PASSWORD";
        return false;
    }
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    const auto colon = rest.rfind(':');
    std::string digits = colon == std::string::npos ? "" : rest.substr(colon + 1);
    host = colon == std::string::npos ? "" : rest.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    port = 0;
    bool ok = !host.empty() && !digits.empty() && digits.size() <= 5 &&
              digits.find_first_not_of("0123456789") == std::string::npos;
    if (ok) port = std::stoi(digits);
    if (!ok || port < 1 || port > 65535) {
        error = "not a redis://HOST:PORT (or rediss://) address: " + url;
        return false;
    }
    return true;
}

std::string RedisRoomDirectory::NewToken() { return SecretSource::Hex(32); }

std::string RedisRoomDirectory::Digest(const std::string& secret) const {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(secret.data(), secret.size(), out, &size, EVP_sha256(), nullptr) != 1) return "";
    static const char* const kHex = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        hex += kHex[out[i] >> 4];
        hex += kHex[out[i] & 15];
    }
    return hex;
}

// Rounds to whole milliseconds and never goes below 1, because Redis refuses an expiry of zero:
// 3.0 gives 3000, and 0.0002 gives 1.
long long RedisRoomDirectory::Millis(double seconds) const {
    return std::max(1LL, static_cast<long long>(std::llround(seconds * 1000.0)));
}

// --- the local side ---

void RedisRoomDirectory::Write(std::vector<std::string> args) {
    // The caller holds mutex_, so the check, the queueing and the caller's change to local_ are
    // one step.
    if (!writing_) return;
    // The empty `lost` marks the job as a write. Registration and Disconnect rely on that to drop
    // writes and keep or answer claims.
    queue_.push_back(Job{std::move(args), {}, {}});
    wake_.notify_one();
}

// Puts three items before the arguments: the command, the digest and a key count of "0", since the
// scripts build their key names themselves from ARGV. Only Connect changes shas_, on the Redis
// thread and under mutex_, so that thread may call this without the lock while others must hold
// it. Before the first connection the digest is empty, but such a job is never queued: Write drops
// it.
std::vector<std::string> RedisRoomDirectory::Script(int which,
                                                    std::vector<std::string> args) const {
    std::vector<std::string> all{"EVALSHA", shas_.empty() ? "" : shas_[which], "0"};
    all.insert(all.end(), std::make_move_iterator(args.begin()),
               std::make_move_iterator(args.end()));
    return all;
}

bool RedisRoomDirectory::Add(const RoomListing& listing) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!local_.Add(listing)) return false;
    // A create claim listed it already, with its creator counted.
    if (claimed_.erase(listing.name) == 0 && writing_) {
        queue_.push_back(ListJob(listing));
        told_[listing.name] = Told::Of(listing);
    }
    wake_.notify_one();
    return true;
}

void RedisRoomDirectory::Update(const RoomListing& listing) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!local_.Contains(listing.name)) return;
    local_.Update(listing);
    // Most changes of a room come with a join whose own step in Redis wrote them already.
    auto told = told_.find(listing.name);
    if (told != told_.end() && told->second == Told::Of(listing)) return;
    WriteCount(listing, {});
}

void RedisRoomDirectory::Seated(const RoomListing& listing, const std::string& reservation) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!local_.Contains(listing.name)) return;
    local_.Update(listing);
    WriteCount(listing, reservation);
}

void RedisRoomDirectory::WriteCount(const RoomListing& listing, const std::string& reservation) {
    if (!writing_) return;
    std::vector<std::string> args{listing.name, node_, std::to_string(listing.playerCount),
                                  listing.isOpen ? "1" : "0", listing.isVisible ? "1" : "0"};
    if (!reservation.empty()) args.push_back(reservation);
    Write(Script(kUpdate, std::move(args)));
    told_[listing.name] = Told::Of(listing);
}

void RedisRoomDirectory::Remove(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    local_.Remove(name);
    claimed_.erase(name);
    told_.erase(name);
    Write(Script(kRemove, {name, node_}));
}

void RedisRoomDirectory::Seated(const std::string& room, const std::string& reservation) {
    if (reservation.empty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Both halves go at once: a spent reservation leaves nothing behind to count or to use.
    Write({"ZREM", "bv:held:" + room, reservation});
    Write({"DEL", "bv:res:" + reservation});
}

// Unlike Find, this does not look in claimed_: a room not yet opened is not contained.
bool RedisRoomDirectory::Contains(const std::string& name) const { return local_.Contains(name); }

std::optional<RoomListing> RedisRoomDirectory::Find(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // One lock spans both lookups, because Add moves a name from claimed_ to local_ under it; a
    // room being opened is therefore found in one place or the other.
    if (auto found = local_.Find(name)) return found;
    // A room this node's store has listed for a creator whose loop has not yet opened it: a
    // searcher given a seat in it on another loop goes to that loop, where the opening comes
    // first (both answers are handed on in the store's order).
    auto it = claimed_.find(name);
    if (it == claimed_.end()) return std::nullopt;
    // Only the name and the home loop are filled in. That is enough to route a player, but the
    // counts and flags are defaults and say nothing about the room.
    RoomListing opening;
    opening.name = name;
    opening.home = it->second;
    return opening;
}

std::optional<std::string> RedisRoomDirectory::FindRandom(const std::string& gameVersion,
                                                          const PropertyTable& filter,
                                                          int maxPlayers) const {
    // Searches this node's rooms only; a search across nodes is a Random claim.
    return local_.FindRandom(gameVersion, filter, maxPlayers);
}

std::optional<std::string> RedisRoomDirectory::AddUnlessWaiting(const RoomListing& listing,
                                                                const PropertyTable& filter,
                                                                bool& added) {
    // Looks at this node's rooms alone. When nothing is waiting but the name is taken here, the
    // result is empty and `added` is false, which is how a caller tells that case from success.
    auto waiting = FindRandom(listing.gameVersion, filter, listing.maxPlayers);
    added = !waiting && Add(listing);
    return waiting;
}

std::size_t RedisRoomDirectory::Count() const { return local_.Count(); }

bool RedisRoomDirectory::Up() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return up_;
}

// Lays out what the Lua list() reads: eight fixed values, then a key and a value for each lobby
// property, so two properties make 12 arguments. The caller holds mutex_, as Script needs. The job
// has no `lost`, so it counts as a write.
RedisRoomDirectory::Job RedisRoomDirectory::ListJob(const RoomListing& l,
                                                    std::function<void(const redisReply&)> answer) {
    std::vector<std::string> args{l.name,
                                  node_,
                                  l.gameVersion,
                                  std::to_string(l.maxPlayers),
                                  std::to_string(l.playerCount),
                                  l.isOpen ? "1" : "0",
                                  l.isVisible ? "1" : "0",
                                  std::to_string(l.lobbyProperties.size())};
    for (const auto& [key, value] : l.lobbyProperties) {
        args.push_back(key);
        args.push_back(Encoded(value));
    }
    return Job{Script(kList, std::move(args)), std::move(answer), {}};
}

void RedisRoomDirectory::Claim(const SeatClaim& claim, std::function<void(SeatAnswer)> done) {
    using K = SeatClaim::Kind;
    const std::string ttl = std::to_string(Millis(options_.reservationExpirySeconds));
    std::unique_lock<std::mutex> lock(mutex_);
    if (!up_) {
        lock.unlock();
        done(Unavailable());
        return;
    }
    const std::vector<std::string> asker{node_, claim.group,
                                         std::to_string(options_.maxReservationsPerAddress),
                                         std::to_string(Millis(options_.unusedReservationSeconds))};
    // A guess at a code: its name part, and the budget of failures the codes of that part share.
    const std::vector<std::string> budget{
        AddressLedger::NamePart(claim.name), std::to_string(options_.joinFailuresFreePerName),
        std::to_string(Millis(options_.joinFailureDelayMaxPerName)),
        std::to_string(Millis(options_.nameForgetSeconds))};
    std::vector<std::string> args;
    int which = kSeat;
    switch (claim.kind) {
        case K::Join:
            args = {claim.name, claim.gameVersion, NewToken(), ttl};
            args.insert(args.end(), asker.begin(), asker.end());
            args.insert(args.end(), budget.begin(), budget.end());
            break;
        case K::Use:
            which = kUse;
            args = {claim.name,
                    claim.gameVersion,
                    claim.reservation,
                    node_,
                    std::to_string(claim.listing.playerCount),
                    claim.listing.isOpen ? "1" : "0",
                    claim.listing.isVisible ? "1" : "0"};
            args.insert(args.end(), budget.begin(), budget.end());
            // What Redis holds once the step is done; a step that fails forgets it again.
            told_[claim.name] = Told::Of(claim.listing);
            break;
        case K::Locate:
            which = kLocate;
            args = {claim.name, node_, claim.reservation};
            if (claim.guess)
                args.insert(args.end(), budget.begin(), budget.end());
            else
                args.push_back("");
            break;
        case K::HandOver:
            which = kHandOver;
            args = {claim.name, node_, claim.record,
                    std::to_string(Millis(std::max(1.0, claim.keepSeconds)))};
            break;
        case K::Random:
        case K::Create: {
            if (claim.kind == K::Create && !claim.search) {
                Job job = ListJob(claim.listing);
                args.assign(job.args.begin() + 3, job.args.end());
                which = kList;
                break;
            }
            which = kFind;
            args = {claim.gameVersion, std::to_string(claim.maxPlayers), NewToken(), ttl};
            args.insert(args.end(), asker.begin(), asker.end());
            args.push_back(std::to_string(claim.filter.size()));
            for (const auto& [key, value] : claim.filter) {
                args.push_back(key);
                args.push_back(Encoded(value));
            }
            if (claim.kind == K::Create) {
                Job job = ListJob(claim.listing);
                args.insert(args.end(), job.args.begin() + 3, job.args.end());
            }
            break;
        }
    }
    auto shared = std::make_shared<std::function<void(SeatAnswer)>>(std::move(done));
    queue_.push_back(Job{Script(which, std::move(args)),
                         [this, claim, shared](const redisReply& reply) {
                             SeatAnswer a = Read(claim, reply);
                             if (claim.kind == K::Use && a.kind != SeatAnswer::Kind::Used)
                                 Untold(claim.name);
                             (*shared)(std::move(a));
                         },
                         [this, claim, shared] {
                             if (claim.kind == K::Use) Untold(claim.name);
                             (*shared)(Unavailable());
                         }});
    wake_.notify_one();
}

SeatAnswer RedisRoomDirectory::Read(const SeatClaim& claim, const redisReply& reply) {
    if (reply.type != REDIS_REPLY_ARRAY || reply.elements < 1) {
        if (log_) log_("room directory: unexpected answer to a claim: " + Str(reply));
        return Unavailable();
    }
    auto at = [&](std::size_t i) {
        return i < reply.elements ? Str(*reply.element[i]) : std::string();
    };
    const std::string what = at(0);
    SeatAnswer a;
    if (what == "seat") {
        a.kind = SeatAnswer::Kind::Seat;
        a.room = at(1);
        a.here = at(2) == node_;
        a.address = at(3);
        a.reservation = at(4);
    } else if (what == "created") {
        a.kind = SeatAnswer::Kind::Created;
        a.room = at(1);
        std::lock_guard<std::mutex> lock(mutex_);
        claimed_[a.room] = claim.listing.home;
        told_[a.room] = Told::Of(claim.listing);
    } else if (what == "used") {
        a.kind = SeatAnswer::Kind::Used;
        a.room = claim.name;
        a.reservation = at(1);
    } else if (what == "at" || what == "adopt") {
        a.kind = SeatAnswer::Kind::Located;
        a.room = at(1);
        a.here = at(2) == node_;
        a.address = at(3);
        if (what == "adopt") {
            a.record = at(4);
            // As for a room listed by a create: a rejoin of it on another event loop goes to
            // the loop that takes it over, where the taking comes first.
            std::lock_guard<std::mutex> lock(mutex_);
            claimed_[a.room] = claim.listing.home;
        }
    } else if (what == "moved") {
        a.kind = SeatAnswer::Kind::Moved;
        a.room = at(1);
        a.address = at(3);
    } else if (what == "alone") {
        return Failed(room_error::kDirectoryUnavailable, "no other node takes rooms now");
    } else {
        SeatAnswer failed = Failure(claim, reply);
        failed.reserved = at(3) == "reserved";
        return failed;
    }
    return a;
}

SeatAnswer RedisRoomDirectory::Failure(const SeatClaim& claim, const redisReply& reply) {
    auto at = [&](std::size_t i) {
        return i < reply.elements ? Str(*reply.element[i]) : std::string();
    };
    const std::string name =
        claim.kind == SeatClaim::Kind::Create ? claim.listing.name : claim.name;
    const long long code = reply.elements > 1 ? reply.element[1]->integer : 0;
    switch (code) {
        case room_error::kRoomNotFound:
            return Failed(room_error::kRoomNotFound, "no room named \"" + name + "\"");
        case room_error::kRoomFull:
            return Failed(room_error::kRoomFull, "room \"" + name + "\" is full");
        case room_error::kRoomClosed:
            return Failed(room_error::kRoomClosed, "room \"" + name + "\" is closed");
        case room_error::kNameTaken:
            return Failed(room_error::kNameTaken, "a room named \"" + name + "\" exists");
        case room_error::kNoMatch:
            return Failed(room_error::kNoMatch, "no open room matches");
        case room_error::kVersion:
            return Failed(room_error::kVersion,
                          "room \"" + name + "\" is for game version " + at(2));
        case room_error::kRateLimited: {
            const long long ms = reply.elements > 3 ? reply.element[3]->integer : 0;
            char secs[32];
            std::snprintf(secs, sizeof secs, "%.1f", std::max(0.1, ms / 1000.0));
            return Failed(
                room_error::kRateLimited,
                std::string(at(2) == "name" ? "too many failed joins of codes of this name"
                                            : "too many seats held on other nodes for this "
                                              "address and not taken") +
                    "; try again in " + secs + " s");
        }
        default:
            if (log_) log_("room directory: unexpected answer to a claim: " + at(0));
            return Unavailable();
    }
}

// --- the Redis thread ---

void RedisRoomDirectory::Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The thread starts once. stopping_ is never cleared, so a stopped directory cannot be started
    // again.
    if (started_) return;
    started_ = true;
    thread_ = std::thread([this] { Run(); });
}

void RedisRoomDirectory::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The destructor's call after an explicit Stop returns here.
        if (stopping_) return;
        stopping_ = true;
        wake_.notify_all();
    }
    // Joined outside the lock, because Run needs mutex_ to see stopping_ and to empty the queue.
    // The thread is not joinable if Start was never called.
    if (thread_.joinable()) thread_.join();
}

void RedisRoomDirectory::Run() {
    using Clock = std::chrono::steady_clock;
    const auto renewEvery = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(options_.nodeExpirySeconds / 3.0));
    auto nextRenewal = Clock::now();
    const auto gather = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(options_.gatherSeconds));
    Clock::time_point lastSent;
    for (;;) {
        if (context_ == nullptr) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stopping_) break;
            }
            if (!Connect()) {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait_for(lock, std::chrono::milliseconds(250), [&] { return stopping_; });
                continue;
            }
            nextRenewal = Clock::now() + renewEvery;
        }
        std::vector<Job> batch;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait_until(lock, nextRenewal, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) break;
        }
        // A node that sent a pipeline a moment ago gathers what comes meanwhile into its next
        // one: reading a pipeline and writing its answers is most of what a step costs Redis,
        // so under load it pays that once for several steps, and a step waits at most
        // `gather` for it. A node that is quiet sends at once.
        if (Clock::now() < lastSent + gather) std::this_thread::sleep_until(lastSent + gather);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) break;
            batch.assign(std::make_move_iterator(queue_.begin()),
                         std::make_move_iterator(queue_.end()));
            queue_.clear();
        }
        if (!batch.empty()) {
            lastSent = Clock::now();
            if (!Send(batch)) continue;
        }
        if (Clock::now() >= nextRenewal) {
            if (!Renew()) continue;
            nextRenewal = Clock::now() + renewEvery;
        }
    }
    // Stopping: what is queued is answered, and the node leaves the directory.
    std::deque<Job> left;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        left.swap(queue_);
        up_ = writing_ = false;
    }
    for (Job& job : left) {
        if (job.lost) job.lost();
    }
    if (context_ != nullptr) {
        std::vector<Job> leave{Job{Script(kLeave, {node_}), {}, {}}};
        Send(leave);
        context_.reset();
    }
}

bool RedisRoomDirectory::Connect() {
    // A Redis that stops answering counts as lost after a second, rather than holding every
    // claim behind it.
    auto c = std::make_unique<RedisConnection>(1.0);
    auto fail = [&](const std::string& why) {
        c.reset();
        CountError();
        if (!downLogged_ && log_)
            log_("room directory at " + options_.url + " cannot be reached (" + why +
                 "): new matchmaking is refused until it is back");
        downLogged_ = true;
        return false;
    };
    std::string why;
    RedisConnection::Endpoint endpoint{host_,           port_,         tls_,
                                       options_.caFile, options_.user, options_.password};
    if (!c->Open(endpoint, why)) return fail(why);
    std::vector<std::string> shas;
    for (const char* body : kBodies) {
        RedisConnection::Reply r =
            c->Command({"SCRIPT", "LOAD", std::string(kPrelude) + body}, why);
        if (!r) return fail(why);
        std::string sha = r->type == REDIS_REPLY_STRING ? Str(*r) : "";
        if (sha.empty()) return fail("its scripts were refused: " + Str(*r));
        shas.push_back(sha);
    }
    context_ = std::move(c);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shas_ = std::move(shas);
    }
    std::vector<Job> registration = Registration();
    std::size_t rooms = registration.size() - 3 - (Draining() ? 1 : 0);
    if (!Send(registration)) return false;
    ReadNodeAddresses();
    {
        // Claims only once the rooms are listed: before, a room of this node would be missed.
        std::lock_guard<std::mutex> lock(mutex_);
        up_ = true;
    }
    if (log_)
        log_(std::string(everUp_ ? "room directory back at " : "room directory at ") +
             options_.url + ": node " + node_ + " serves " + options_.nodeAddress + ", " +
             std::to_string(rooms) + " room" + (rooms == 1 ? "" : "s") + " listed");
    everUp_ = true;
    downLogged_ = false;
    return true;
}

std::vector<RedisRoomDirectory::Job> RedisRoomDirectory::Registration() {
    std::vector<Job> jobs;
    jobs.push_back(Job{{"SET", "bv:node:" + node_, options_.nodeAddress, "PX",
                        std::to_string(Millis(options_.nodeExpirySeconds))},
                       {},
                       {}});
    jobs.push_back(Job{{"SADD", "bv:nodes", node_}, {}, {}});
    jobs.push_back(HoldJob());
    std::lock_guard<std::mutex> lock(mutex_);
    if (draining_) jobs.push_back(Job{Script(kDrain, {node_}), {}, {}});
    // The writes queued before this are in the listings now, or are about rooms that are
    // gone; claims stay queued behind the registration.
    std::deque<Job> claims;
    for (Job& job : queue_) {
        if (job.lost) claims.push_back(std::move(job));
    }
    queue_.swap(claims);
    claimed_.clear();
    told_.clear();
    for (const RoomListing& l : local_.All()) {
        told_[l.name] = Told::Of(l);
        jobs.push_back(ListJob(l, [this, name = l.name](const redisReply& reply) {
            if (reply.type == REDIS_REPLY_ARRAY && reply.elements > 0 &&
                Str(*reply.element[0]) == "fail" && log_)
                log_("room directory: \"" + name +
                     "\" is listed by another node now; this node's room keeps its players "
                     "but is not listed");
        }));
    }
    writing_ = true;
    return jobs;
}

bool RedisRoomDirectory::Renew() {
    std::string why;
    RedisConnection::Reply r =
        context_->Command({"SET", "bv:node:" + node_, options_.nodeAddress, "PX",
                           std::to_string(Millis(options_.nodeExpirySeconds)), "XX"},
                          why);
    if (options_.metrics) options_.metrics->redisRoundTrips.fetch_add(1, std::memory_order_relaxed);
    if (!r) {
        Disconnect(why);
        return false;
    }
    const bool lapsed = r->type == REDIS_REPLY_NIL;
    r.reset();
    if (lapsed) {
        // Another node may have taken this one's rooms out of the directory meanwhile.
        if (log_) log_("room directory: this node's registration had lapsed; registering again");
        std::vector<Job> registration = Registration();
        if (!Send(registration)) return false;
    }
    std::vector<Job> sweep{HoldJob(), Job{Script(kSweep, {}), {}, {}}};
    if (!Send(sweep)) return false;
    ReadNodeAddresses();
    return true;
}

void RedisRoomDirectory::ReadNodeAddresses() {
    std::string why;
    RedisConnection::Reply ids = context_->Command({"SMEMBERS", "bv:nodes"}, why);
    if (!ids || ids->type != REDIS_REPLY_ARRAY) return;
    std::vector<std::string> get{"MGET"};
    for (std::size_t i = 0; i < ids->elements; ++i)
        if (ids->element[i]->type == REDIS_REPLY_STRING)
            get.push_back("bv:node:" + std::string(ids->element[i]->str, ids->element[i]->len));
    std::vector<std::string> addresses{options_.nodeAddress};
    if (get.size() > 1) {
        RedisConnection::Reply found = context_->Command(get, why);
        if (!found || found->type != REDIS_REPLY_ARRAY) return;
        for (std::size_t i = 0; i < found->elements; ++i) {
            const redisReply* a = found->element[i];
            if (a->type != REDIS_REPLY_STRING) continue;  // a node whose key lapsed
            std::string address(a->str, a->len);
            if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
                addresses.push_back(std::move(address));
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    nodeAddresses_ = std::move(addresses);
}

std::vector<std::string> RedisRoomDirectory::NodeAddresses() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (nodeAddresses_.empty()) return {options_.nodeAddress};
    return nodeAddresses_;
}

RedisRoomDirectory::Job RedisRoomDirectory::HoldJob() const {
    return Job{{"SET", "bv:nodehold:" + node_, "1", "PX",
                std::to_string(Millis(options_.nodeExpirySeconds + options_.codeHoldSeconds))},
               {},
               {}};
}

void RedisRoomDirectory::Drain() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (draining_) return;
    draining_ = true;
    Write(Script(kDrain, {node_}));
}

bool RedisRoomDirectory::Draining() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return draining_;
}

double RedisRoomDirectory::UnreachableFor() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (up_ || downSince_ == std::chrono::steady_clock::time_point{}) return 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - downSince_).count();
}

void RedisRoomDirectory::Untold(const std::string& room) {
    std::lock_guard<std::mutex> lock(mutex_);
    told_.erase(room);
}

void RedisRoomDirectory::CountError() {
    if (options_.metrics) options_.metrics->redisErrors.fetch_add(1, std::memory_order_relaxed);
}

bool RedisRoomDirectory::Send(std::vector<Job>& jobs) {
    const auto sent = std::chrono::steady_clock::now();
    struct Count {
        ServerMetrics* m;
        std::chrono::steady_clock::time_point at;
        ~Count() {
            if (!m) return;
            m->redisRoundTrips.fetch_add(1, std::memory_order_relaxed);
            m->redisSeconds.Observe(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - at).count());
        }
    } count{options_.metrics, sent};
    for (const Job& job : jobs) context_->Append(job.args);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        std::string why;
        RedisConnection::Reply owned = context_->Next(why);
        if (!owned) {
            for (std::size_t k = i; k < jobs.size(); ++k) {
                if (jobs[k].lost) jobs[k].lost();
            }
            Disconnect(why);
            return false;
        }
        redisReply* reply = owned.get();
        const bool noScript =
            reply->type == REDIS_REPLY_ERROR && Str(*reply).rfind("NOSCRIPT", 0) == 0;
        if (reply->type == REDIS_REPLY_ERROR) {
            CountError();
            if (log_) log_("room directory: " + jobs[i].args.front() + " failed: " + Str(*reply));
        }
        if (jobs[i].answer) jobs[i].answer(*reply);
        owned.reset();
        // Someone flushed the scripts: a fresh connection loads them again.
        if (noScript) {
            for (std::size_t k = i + 1; k < jobs.size(); ++k) {
                if (jobs[k].lost) jobs[k].lost();
            }
            Disconnect("its scripts are gone");
            return false;
        }
    }
    return true;
}

void RedisRoomDirectory::Disconnect(const std::string& why) {
    CountError();
    std::deque<Job> left;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (up_) downSince_ = std::chrono::steady_clock::now();
        up_ = writing_ = false;
        left.swap(queue_);
    }
    for (Job& job : left) {
        if (job.lost) job.lost();
    }
    context_.reset();
    if (log_)
        log_("room directory at " + options_.url + " lost (" + why +
             "): rooms here go on, new matchmaking is refused until it is back");
    downLogged_ = true;
}

}  // namespace bv
