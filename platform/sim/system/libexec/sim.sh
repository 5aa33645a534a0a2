# Shared part of the simulated system commands (sourced). They run inside the
# board's sandbox: the board's state is in /.sim/board (their journal "log",
# the interface eth0, daemons in run/, mount points covered by a mount in
# covered/), the disks' files in /.sim/usb/NAME and /.sim/mmc/NAME.
SIM_STATE=/.sim/board
PATH=/.sim/system/bin:/usr/sbin:/usr/bin:/sbin:/bin
export PATH

# Journals one action; control characters become "?".
sim_log() {
    printf '%s\n' "$(printf '%s' "$*" | tr -c '[:print:]' '?')" >> "$SIM_STATE/log"
}

# True when $1 is a dotted IPv4 address.
is_ipv4() {
    case $1 in *[!0-9.]* | *..* | .* | *. | '') return 1 ;; esac
    sim_ifs=$IFS
    IFS=.
    set -- $1
    IFS=$sim_ifs
    [ $# -eq 4 ] || return 1
    for sim_o; do
        [ ${#sim_o} -le 3 ] && [ "$sim_o" -le 255 ] || return 1
    done
}

ip_to_int() {
    sim_ifs=$IFS
    IFS=.
    set -- $1
    IFS=$sim_ifs
    echo $((($1 << 24) | ($2 << 16) | ($3 << 8) | $4))
}

int_to_ip() {
    echo "$((($1 >> 24) & 255)).$((($1 >> 16) & 255)).$((($1 >> 8) & 255)).$(($1 & 255))"
}

# The interface eth0: "key value" lines of address, mask, gateway (empty: no
# default route), MAC and up/down; a fresh board has these.
SIM_NET=$SIM_STATE/eth0
net_init() {
    [ -f "$SIM_NET" ] && return
    printf 'addr 192.168.1.100\nmask 255.255.255.0\ngateway 192.168.1.1\nmac 00:0A:35:00:1E:53\nup 1\n' > "$SIM_NET"
}

net_get() {
    net_init
    sed -n "s/^$1 //p" "$SIM_NET"
}

net_set() {
    net_init
    grep -v "^$1 " "$SIM_NET" > "$SIM_NET.new"
    printf '%s %s\n' "$1" "$2" >> "$SIM_NET.new"
    mv "$SIM_NET.new" "$SIM_NET"
}

# Lines of /proc/mounts are "DEV DIR TYPE OPTIONS 0 0".
mounted_dir() {
    awk -v d="$1" '$2 == d { found = 1 } END { exit !found }' /proc/mounts
}
