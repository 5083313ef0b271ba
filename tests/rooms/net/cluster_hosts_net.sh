#!/usr/bin/env bash
# The several-machines set-up of docs/cluster.md, followed as written on hosts made of network
# namespaces on one bridge: a Redis host (10.25.0.5) with the docs' redis.conf (TLS, the
# default user off, one user with a password, bound to its private address), two node hosts
# (10.25.0.11 and .12) started with the docs' command line (--host 0.0.0.0, rediss://, the
# password in a file), and a client host (10.25.0.20) whose players meet by a code across the
# two nodes. Everything it makes (namespaces, bridge, files, processes) is removed at the end.
# Exits 77 (skipped) when namespaces cannot be made here.
#
# Usage: cluster_hosts_net.sh BRIMVALE_ROOMS
set -euo pipefail
rooms=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
tag="bv25$$"
scratch=$(mktemp -d /tmp/bv-cluster-hosts-25.XXXXXX)
hosts=(redis node1 node2 client)
declare -A address=([redis]=10.25.0.5 [node1]=10.25.0.11 [node2]=10.25.0.12 [client]=10.25.0.20)
pids=()

cleanup() {
  exec 2>/dev/null  # the shell's own "Killed" lines for the processes below
  # Whatever runs inside these namespaces is this test's own; a node would drain on SIGTERM.
  for h in "${hosts[@]}"; do
    for p in $(ip netns pids "$tag-$h" 2>/dev/null); do kill -KILL "$p" 2>/dev/null || true; done
  done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  for h in "${hosts[@]}"; do ip netns del "$tag-$h" 2>/dev/null || true; done
  ip link del "$tag-br" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

if ! ip netns add "$tag-probe" 2>/dev/null; then
  echo "skipped: network namespaces cannot be made here"
  exit 77
fi
ip netns del "$tag-probe"

ip link add "$tag-br" type bridge
ip link set "$tag-br" up
i=0
for h in "${hosts[@]}"; do
  ns="$tag-$h"
  ip netns add "$ns"
  ip link add "$tag-v$i" type veth peer name eth0 netns "$ns"
  ip link set "$tag-v$i" master "$tag-br" up
  ip -n "$ns" addr add "${address[$h]}/24" dev eth0
  ip -n "$ns" link set eth0 up
  ip -n "$ns" link set lo up
  i=$((i + 1))
done
on() { local h=$1; shift; ip netns exec "$tag-$h" "$@"; }

# Redis, as the docs' redis.conf has it; its certificate names its private address.
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=redis \
  -addext "subjectAltName=IP:${address[redis]}" \
  -keyout "$scratch/redis.key" -out "$scratch/redis.crt" >/dev/null 2>&1
password="$(openssl rand -hex 24)"
cat > "$scratch/redis.conf" <<EOF
bind ${address[redis]}
protected-mode yes
port 0
tls-port 6379
tls-cert-file $scratch/redis.crt
tls-key-file $scratch/redis.key
tls-ca-cert-file $scratch/redis.crt
tls-auth-clients no
user default off
user brimvale on >$password ~bv:* &* +@all
save ""
appendonly no
dir $scratch
EOF
ip netns exec "$tag-redis" redis-server "$scratch/redis.conf" > "$scratch/redis.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  grep -q "Ready to accept connections" "$scratch/redis.log" && break
  sleep 0.1
done

# The nodes, with the docs' command line; the password in a file only they read.
printf 'brimvale\n%s\n' "$password" > "$scratch/redis-password"
chmod 600 "$scratch/redis-password"
for n in node1 node2; do
  ip netns exec "$tag-$n" "$rooms" --host 0.0.0.0 --port 7350 \
    --redis "rediss://${address[redis]}:6379" --redis-ca "$scratch/redis.crt" \
    --redis-password-file "$scratch/redis-password" \
    --node-address "ws://${address[$n]}:7350" --admin-address 127.0.0.1:7352 \
    > "$scratch/$n.log" 2>&1 &
  pids+=($!)
done

problems=()
for n in node1 node2; do
  # A node that came up before Redis registers once Redis is there.
  registered="room directory (back )?at rediss://${address[redis]}:6379: node"
  for _ in $(seq 100); do
    grep -Eq "$registered" "$scratch/$n.log" && break
    sleep 0.1
  done
  if ! grep -Eq "$registered" "$scratch/$n.log"; then
    problems+=("$n did not register with Redis")
  fi
  if grep -qF "$password" "$scratch/$n.log"; then problems+=("$n logged the password"); fi
  if on "$n" curl -s -o /dev/null -w '%{http_code}' http://127.0.0.1:7352/readyz 2>/dev/null |
      grep -qv 200; then
    problems+=("$n is not ready")
  fi
done

# Two players on the client host: one hosts a code on node 1, the other types it on node 2 and
# is sent to node 1 by the address node 1 gives; they exchange events.
if [ ${#problems[@]} -eq 0 ]; then
  if ! out=$(on client python3 - "${address[node1]}" "${address[node2]}" "$here" <<'EOF' 2>&1
import sys
sys.dont_write_bytecode = True
one, two, here = sys.argv[1:4]
sys.path.insert(0, here + "/../../online/cluster")
from cluster import HOSTED_OPTIONS, Client
host = Client(f"ws://{one}:7350")
assert host.create("hosts2525", HOSTED_OPTIONS)["t"] == "joined", "the host's create failed"
guest = Client(f"ws://{two}:7350")
answer = guest.join("hosts2525")
assert answer["t"] == "joined", f"the guest's join: {answer}"
assert guest.hops == [f"ws://{one}:7350"], f"the guest was sent to {guest.hops}"
host.event(11, "hello")
assert guest.expect_event(11)["content"] == [{"s": "hello"}]
print("paired across the two node hosts")
EOF
  ); then
    problems+=("the players did not meet: $out")
  fi
fi

if [ ${#problems[@]} -ne 0 ]; then
  for f in redis node1 node2; do echo "--- $f log ---"; tail -20 "$scratch/$f.log"; done
  printf 'FAIL: %s\n' "${problems[@]}"
  exit 1
fi
echo "$out"
echo "the docs' cluster works across hosts, with Redis requiring a password and TLS"
