#!/usr/bin/env bash
# Sets up a private Tor network for the tests, in network namespaces that
# `ip netns` keeps under /run/netns (the test mounts a /run of its own, so they
# go with it): three directory authorities and six relays in the namespace
# "zt-internet", each on an address of its own on its loopback; two homes,
# each behind a router that masquerades and lets nothing in, the caller's own
# namespace (192.168.21.2) and "zt-guest" (192.168.22.2); and "zt-island",
# with no link at all.
#
# Usage: privatetor.sh DIR   (as root; DIR empty and private)
# Writes DIR/nodeN/torrc for every node and DIR/client.torrc, the lines a
# client of the network needs; the caller starts the nodes.
set -euo pipefail
dir=$1
net=zt-internet
authorities=3
relays=6
nodes=$((authorities + relays))

ns() { ip netns exec "$@"; }

# --- the networks
ip netns add $net
ip netns add zt-hostrouter
ip netns add zt-guestrouter
ip netns add zt-guest
ip netns add zt-island
for n in $net zt-hostrouter zt-guestrouter zt-guest zt-island; do ip -n $n link set lo up; done
for i in $(seq 1 $nodes); do ip -n $net address add 60.21.0.$i/32 dev lo; done

# home (this namespace) -- host router -- internet -- guest router -- guest
ip link add zth0 type veth peer name zth1 netns zt-hostrouter
ip address add 192.168.21.2/24 dev zth0
ip link set zth0 up
ip route add default via 192.168.21.1
ip -n zt-hostrouter link add zthw type veth peer name zthi netns $net
ip -n zt-guest link add ztg0 type veth peer name ztg1 netns zt-guestrouter
ip -n zt-guestrouter link add ztgw type veth peer name ztgi netns $net
ip -n zt-guest address add 192.168.22.2/24 dev ztg0
ip -n zt-guest link set ztg0 up
ip -n zt-guest route add default via 192.168.22.1
for side in h:zt-hostrouter:21:1 g:zt-guestrouter:22:2; do
    IFS=: read -r s router lan wan <<<"$side"
    ip -n $router address add 192.168.$lan.1/24 dev zt${s}1
    ip -n $router link set zt${s}1 up
    ip -n $router address add 60.21.$wan.1/24 dev zt${s}w
    ip -n $router link set zt${s}w up
    ip -n $router route add default via 60.21.$wan.254
    ip -n $net address add 60.21.$wan.254/24 dev zt${s}i
    ip -n $net link set zt${s}i up
    ns $router sysctl -qw net.ipv4.ip_forward=1
    ns $router nft -f - <<NFT
table inet home {
  chain forward {
    type filter hook forward priority 0; policy drop;
    ct state established,related accept
    iifname "zt${s}1" accept
  }
  chain input {
    type filter hook input priority 0; policy drop;
    ct state established,related accept
    iifname "lo" accept
    iifname "zt${s}1" accept
  }
  chain postrouting {
    type nat hook postrouting priority 100; policy accept;
    oifname "zt${s}w" masquerade
  }
}
NFT
done

# --- the nodes' keys and settings
common() {
    cat <<CONF
TestingTorNetwork 1
PathsNeededToBuildCircuits 0.67
TestingDirAuthVoteExit *
TestingDirAuthVoteHSDir *
TestingDirAuthVoteGuard *
TestingMinExitFlagThreshold 0
V3AuthNIntervalsValid 2
TestingV3AuthInitialVotingInterval 10
TestingV3AuthInitialVoteDelay 2
TestingV3AuthInitialDistDelay 2
V3AuthVotingInterval 10
V3AuthVoteDelay 2
V3AuthDistDelay 2
CONF
}

for i in $(seq 1 $nodes); do
    mkdir -p "$dir/node$i/keys"
    chmod 700 "$dir/node$i"
done
pids=()
for i in $(seq 1 $authorities); do
    (cd "$dir/node$i/keys" && echo "" | tor-gencert --create-identity-key -m 12 -a 60.21.0.$i:7000 \
        -i authority_identity_key -s authority_signing_key -c authority_certificate \
        --passphrase-fd 0 >/dev/null 2>&1) &
    pids+=($!)
done
for i in $(seq 1 $nodes); do
    tor --list-fingerprint --orport 1 --dirserver "x 127.0.0.1:1 ffffffffffffffffffffffffffffffffffffffff" \
        --datadirectory "$dir/node$i" --quiet > "$dir/node$i/fp" 2>/dev/null &
    pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done

: > "$dir/authorities"
for i in $(seq 1 $authorities); do
    v3=$(awk '/^fingerprint/ {print $2}' "$dir/node$i/keys/authority_certificate")
    fp=$(awk '{print $2 $3 $4 $5 $6 $7 $8 $9 $10 $11}' "$dir/node$i/fp" | tr -d ' ' | tail -1)
    echo "DirAuthority auth$i orport=5000 no-v2 v3ident=$v3 60.21.0.$i:7000 $fp" >> "$dir/authorities"
done

for i in $(seq 1 $nodes); do
    {
        common
        cat "$dir/authorities"
        cat <<CONF
DataDirectory $dir/node$i
Nickname node$i
Address 60.21.0.$i
ORPort 60.21.0.$i:5000
DirPort 60.21.0.$i:7000
OutboundBindAddress 60.21.0.$i
SocksPort 0
AssumeReachable 1
ExitPolicy accept *:*
ExitPolicyRejectPrivate 0
Log notice stdout
ShutdownWaitLength 0
CONF
        if [ "$i" -le $authorities ]; then
            printf 'AuthoritativeDirectory 1\nV3AuthoritativeDirectory 1\n'
        fi
    } > "$dir/node$i/torrc"
done
{ common; cat "$dir/authorities"; } > "$dir/client.torrc"
