#!/bin/bash
# Keeps the README's promise honest: on a bare Debian 12 root with only git
# and make, a clone of the committed tree passes `make test`. The root is
# made with debootstrap (minbase) from this machine's own Debian mirror, the
# clone is of HEAD as committed (never the working files), and `make test`
# runs there as root, as CI runs it: CI=true, no terminal, no input.
#     tools/fresh-test.sh [SCRATCH_DIR]        (default build/fresh)
# FRESH_MIRROR overrides the mirror read from /etc/apt; FRESH_CACHE names the
# folder that keeps the bare root as a tarball between runs (empty: none).
# The root lives in memory (tmpfs) for the run; FRESH_KEEP=1 makes it on disk
# under SCRATCH_DIR and leaves it there afterwards, to look into.
#
# Everything that mounts runs in a mount and PID namespace of its own: the
# mounts can never leak into the machine's tree, and when the run ends, is
# interrupted or killed, the kernel ends every process left inside and
# drops every mount with it, so removing the root afterwards cannot reach
# through a bind mount into the machine's /dev or /proc.
set -euo pipefail

suite=bookworm
includes=git,make
# A bare root older than this is made anew, so the cache never drifts far
# from what debootstrap would give today.
cache_days=7
path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
self=$(readlink -f "$0")

say() { echo "fresh-test: $(date +%T) $*" >&2; }

# Mounts on or under a folder in this process's mount namespace, deepest
# first; with "below", only those under it.
mounts_under() {
    awk -v root="$1" -v below="${2:-}" '(below == "" && $5 == root) || index($5, root "/") == 1 { print $5 }' \
        /proc/self/mountinfo | sort -r
}

inside() {
    # Global, not local: the EXIT trap runs after this function has returned.
    root=$1 cache=$2 mirror=$3 sources=$4 repo=$5 commit=$6 keep=$7

    unmount_all() {
        local m
        for m in $(mounts_under "$root" "${1:-}"); do
            umount "$m" 2>/dev/null || umount -l "$m" || true
        done
    }
    trap unmount_all EXIT
    # PID 1 of a namespace only hears the signals it handles.
    trap 'exit 130' INT
    trap 'exit 143' TERM

    if [ "$keep" != 1 ]; then
        # In memory: dpkg's many syncs and the removal of some 100,000 files
        # cost minutes on a busy disk, and the root goes with the namespace.
        mkdir -p "$root"
        mount -t tmpfs -o size=10G,mode=755 fresh-root "$root"
    fi
    if [ -n "$cache" ] && [ -f "$cache" ]; then
        say "unpacking the bare $suite root kept in $cache"
        mkdir -p "$root"
        tar -C "$root" --numeric-owner -xzf "$cache"
    else
        say "making a bare $suite root (minbase, $includes) from $mirror"
        debootstrap --variant=minbase --include="$includes" "$suite" "$root" "$mirror"
        rm -f "$root"/var/cache/apt/archives/*.deb
        unmount_all below   # anything debootstrap left mounted
        if [ -n "$cache" ]; then
            mkdir -p "$(dirname "$cache")"
            local part
            part=$(mktemp "$cache.XXXXXX")
            if tar -C "$root" --numeric-owner -czf "$part" .; then
                mv "$part" "$cache"
            else
                rm -f "$part"
                say "could not keep the bare root in $cache; going on without"
            fi
            find "$(dirname "$cache")" -maxdepth 1 -name "$suite-minbase-*.tar.gz" ! -path "$cache" -delete
        fi
    fi

    # What any installed Debian machine has that a bare root made here lacks:
    # its apt sources beyond the main suite, a way to resolve names, and the
    # machine's own settings for reaching its mirror (proxy, date checks).
    printf '%s\n' "$sources" >"$root/etc/apt/sources.list"
    cp -L /etc/resolv.conf "$root/etc/resolv.conf"
    cp -L /etc/hosts "$root/etc/hosts"
    local conf
    for conf in /etc/apt/apt.conf /etc/apt/apt.conf.d/*; do
        if [ -f "$conf" ] && grep -q '^[[:space:]]*Acquire' "$conf"; then
            cp "$conf" "$root/etc/apt/apt.conf.d/"
        fi
    done
    # A chroot has no init: packages must not start their services in it.
    printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
    chmod 755 "$root/usr/sbin/policy-rc.d"

    git -c safe.directory='*' clone --quiet --no-hardlinks "$repo" "$root/root/vimbra"
    git -C "$root/root/vimbra" -c advice.detachedHead=false checkout --quiet --detach "$commit"
    say "cloned $commit"

    mount -t proc proc "$root/proc"
    mount -t sysfs -o ro sysfs "$root/sys"
    mount --rbind /dev "$root/dev"   # with /dev/pts and /dev/shm under it

    local env=(PATH="$path" HOME=/root CI=true)
    local name
    for name in http_proxy https_proxy no_proxy; do
        [ -n "${!name:-}" ] && env+=("$name=${!name}")
    done
    say "running make test in the fresh root"
    local status=0
    setsid --wait chroot "$root" /usr/bin/env -i "${env[@]}" make -C /root/vimbra test </dev/null 9>&- || status=$?
    [ "$keep" = 1 ] || say "the root took $(df -h --output=used "$root" | tail -1 | tr -d ' ')"
    return "$status"
}

# The machine's Debian sources as "URI SUITE" lines, from one-line .list
# files and deb822 .sources files alike.
apt_sources() {
    local files=()
    [ -f /etc/apt/sources.list ] && files+=(/etc/apt/sources.list)
    local f
    for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && files+=("$f")
    done
    [ ${#files[@]} -gt 0 ] || return 0
    awk '
        function flush(   i, j, nu, ns, u, s) {
            if (types ~ /(^| )deb( |$)/ && tolower(enabled) != "no") {
                nu = split(uris, u, " "); ns = split(suites, s, " ")
                for (i = 1; i <= nu; i++) for (j = 1; j <= ns; j++) print u[i], s[j]
            }
            types = uris = suites = ""; enabled = "yes"
        }
        FNR == 1 { flush(); deb822 = FILENAME ~ /\.sources$/ }
        { sub(/#.*/, "") }
        deb822 && /^[ \t]*$/ { flush(); next }
        deb822 {
            field = tolower($1); sub(/:$/, "", field); $1 = ""; sub(/^ +/, "")
            if (field == "types") types = $0
            else if (field == "uris") uris = $0
            else if (field == "suites") suites = $0
            else if (field == "enabled") enabled = $0
            next
        }
        $1 == "deb" {
            line = $0; sub(/\[[^]]*\]/, "", line); split(line, w, " ")
            print w[2], w[3]
        }
        END { flush() }
    ' "${files[@]}"
}

outside() {
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            exec sudo -- "$self" "$@"
        fi
        say "needs root (debootstrap, chroot, mount): run it as root or install sudo"
        exit 1
    fi

    repo=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
    commit=$(git -C "$repo" rev-parse HEAD)
    if [ -n "$(git -C "$repo" status --porcelain --untracked-files=no)" ]; then
        say "note: uncommitted changes are not tested; the clone is of $commit"
    fi
    scratch=$(mkdir -p "${1:-$repo/build/fresh}" && cd "${1:-$repo/build/fresh}" && pwd)
    root=$scratch/root
    # One run to a scratch folder: another would remove this one's root.
    exec 9>"$scratch/lock"
    if ! flock -n 9; then
        say "another fresh-test is running in $scratch"
        exit 1
    fi

    known=$(apt_sources | awk -v s="$suite" '$2 == s || $2 == s "-updates" || $2 == s "-security"' | sort -u)
    mirror=${FRESH_MIRROR:-$(echo "$known" | awk -v s="$suite" '$2 == s { print $1; exit }')}
    mirror=${mirror:-http://deb.debian.org/debian}
    # The main suite always from the chosen mirror; updates and security as this
    # machine has them.
    sources="deb $mirror $suite main"
    sources+=$(echo "$known" | awk -v s="$suite" '$2 != s && NF == 2 { printf "\ndeb %s %s main", $1, $2 }')

    cache=""
    cache_dir=${FRESH_CACHE-/var/tmp/vimbra-fresh-test}
    if [ -n "$cache_dir" ]; then
        key=$(printf '%s %s %s %s' "$mirror" "$suite" "$includes" "$(dpkg --print-architecture)" | md5sum | cut -c1-12)
        cache=$cache_dir/$suite-minbase-$key.tar.gz
        if [ -f "$cache" ] && [ -z "$(find "$cache" -mtime -"$cache_days")" ]; then
            rm -f "$cache"
        fi
    fi

    remove_root() {
        if [ -n "$(mounts_under "$root")" ]; then
            say "something is still mounted under $root: left in place"
            return 1
        fi
        rm -rf --one-file-system "$root"
    }

    runner=""
    finish() {
        local status=$?
        trap - EXIT INT TERM
        [ "$status" -lt 128 ] || say "stopped by a signal"
        if [ -n "$runner" ] && kill -0 "$runner" 2>/dev/null; then
            # unshare passes its death on to the namespace's first process, and
            # the kernel then ends every process in the namespace.
            kill -KILL "$runner" 2>/dev/null || true
            wait "$runner" 2>/dev/null || true
        fi
        if [ "${FRESH_KEEP:-0}" = 1 ]; then
            say "the root stays in $root"
        else
            remove_root || status=1
        fi
        exit "$status"
    }
    trap finish EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM

    # A root left by a run that was cut short.
    [ -e "$root" ] && remove_root

    started=$(date +%s)
    # Killed with this script, even by SIGKILL, where no trap runs.
    setpriv --pdeathsig KILL -- unshare --mount --pid --fork --kill-child --propagation private -- \
        "$self" --inside "$root" "$cache" "$mirror" "$sources" "$repo" "$commit" "${FRESH_KEEP:-0}" &
    runner=$!
    status=0
    wait "$runner" || status=$?
    runner=""
    elapsed=$(($(date +%s) - started))
    if [ "$status" -eq 0 ]; then
        say "passed in $((elapsed / 60)) min $((elapsed % 60)) s"
    else
        say "FAILED (status $status) after $((elapsed / 60)) min $((elapsed % 60)) s"
    fi
    exit "$status"
}

# All of it is read before any of it runs: the file may change under a run
# that takes many minutes (a checkout, an edit) without harm.
if [ "${1:-}" = --inside ]; then shift; inside "$@"; else outside "$@"; fi; exit
