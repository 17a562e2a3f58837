# What the whole-process benchmarks share; sourced by bench/*_bench.sh.
# Installs hyperfine and GNU time when missing.

need_package() {  # command package
    if ! command -v "$1" >/dev/null 2>&1; then
        echo "== installing $2"
        apt-get update >/dev/null && apt-get install -y "$2" >/dev/null
    fi
}
need_package hyperfine hyperfine
[ -x /usr/bin/time ] || need_package /usr/bin/time time

# The largest peak resident size of five runs of a command, in KiB, each
# after PREPARE (not measured) when one is given. The command runs
# straight under time, with no shell whose memory would count.
peak_kib() {  # command [prepare]
    local peak=0 kib
    for _ in 1 2 3 4 5; do
        if [ -n "${2:-}" ]; then sh -c "$2"; fi
        eval "/usr/bin/time -o peak.txt -f %M $1"
        kib=$(tail -n 1 peak.txt)
        if ((kib > peak)); then peak=$kib; fi
    done
    echo "$peak"
}
