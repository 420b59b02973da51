#!/usr/bin/env bash
# A small internet in network namespaces, for end-to-end tests of the client behind NAT.
#
#   nat-topology.sh up PREFIX MODE     MODE: preserve (ports kept) or random (masquerade random)
#   nat-topology.sh down PREFIX
#
# Namespaces (all named PREFIX-...):
#   pub   the public segment 203.0.113.0/24 on a bridge; the namespace itself is the server
#         host 203.0.113.10 (coordinator, STUN server)
#   r1 r2 home routers: WAN 203.0.113.21 / .22, LAN 10.1.0.1 / 10.2.0.1; they masquerade
#         what leaves through the WAN, forward inbound only for established flows and
#         drop whatever else comes in on the WAN (as home routers do: an unsolicited
#         packet leaves no connection entry that would take the port of a later mapping)
#   h1 h2 the players' machines 10.1.0.2 / 10.2.0.2, default route through their router
# Name lookups inside every namespace go to 127.0.0.1, where nothing answers, so nothing
# waits on a name server and nothing leaves the machine. Needs root (ip netns, nft).
set -euo pipefail

action=${1:?usage: nat-topology.sh up|down PREFIX [preserve|random]}
prefix=${2:?prefix missing}
mode=${3:-preserve}
names=(pub r1 r2 h1 h2)

ns() { echo "$prefix-$1"; }
in_ns() { local n=$1; shift; ip netns exec "$(ns "$n")" "$@"; }

down() {
  for n in "${names[@]}"; do
    ip netns del "$(ns "$n")" 2>/dev/null || true
    rm -rf "/etc/netns/$(ns "$n")"
  done
}

if [ "$action" = down ]; then
  down
  exit 0
fi
if [ "$action" != up ]; then
  echo "unknown action: $action" >&2
  exit 2
fi
case "$mode" in
  preserve) masquerade="masquerade" ;;
  random) masquerade="masquerade random" ;;
  *) echo "unknown NAT mode: $mode" >&2; exit 2 ;;
esac
command -v nft >/dev/null || { echo "nft is not installed" >&2; exit 3; }

trap 'down' ERR
for n in "${names[@]}"; do
  mkdir -p "/etc/netns/$(ns "$n")"
  echo "nameserver 127.0.0.1" >"/etc/netns/$(ns "$n")/resolv.conf"
  ip netns add "$(ns "$n")"
  in_ns "$n" ip link set lo up
done

# Public segment: a bridge in pub, carrying the server address itself.
in_ns pub ip link add br0 type bridge
in_ns pub ip addr add 203.0.113.10/24 dev br0
in_ns pub ip link set br0 up

for i in 1 2; do
  r=r$i
  h=h$i
  # WAN link: router <-> bridge port in pub.
  ip link add "kxw$i" netns "$(ns "$r")" type veth peer name "port$i" netns "$(ns pub)"
  in_ns pub ip link set "port$i" master br0
  in_ns pub ip link set "port$i" up
  in_ns "$r" ip link set "kxw$i" name wan
  in_ns "$r" ip addr add "203.0.113.2$i/24" dev wan
  in_ns "$r" ip link set wan up
  # LAN link: router <-> player.
  ip link add "kxl$i" netns "$(ns "$r")" type veth peer name "kxe$i" netns "$(ns "$h")"
  in_ns "$r" ip link set "kxl$i" name lan
  in_ns "$r" ip addr add "10.$i.0.1/24" dev lan
  in_ns "$r" ip link set lan up
  in_ns "$h" ip link set "kxe$i" name eth0
  in_ns "$h" ip addr add "10.$i.0.2/24" dev eth0
  in_ns "$h" ip link set eth0 up
  in_ns "$h" ip route add default via "10.$i.0.1"
  in_ns "$r" sysctl -qw net.ipv4.ip_forward=1
  in_ns "$r" nft -f - <<EOF
table ip nat {
  chain postrouting {
    type nat hook postrouting priority srcnat; policy accept;
    oifname "wan" $masquerade
  }
}
table inet filter {
  chain input {
    type filter hook input priority filter; policy accept;
    iifname "wan" ct state established,related accept
    iifname "wan" drop
  }
  chain forward {
    type filter hook forward priority filter; policy drop;
    ct state established,related accept
    iifname "lan" oifname "wan" accept
  }
}
EOF
done
trap - ERR
