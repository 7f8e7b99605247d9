#!/usr/bin/env python3
"""What the answer store costs the service per miss: `quarnel serve` against a fake Mouser API
(answering at once unless bench/store is told otherwise), asked for keywords it has never seen, one at a time, with the store off and
with the store on (a file already holding the answers of bench/store's fill). Rounds alternate
off and on so that a drift of the machine falls on both alike.

Per mode: the mean and p99 of a miss's round trip, and the service's CPU time per miss (user and
system, from /proc, which includes the store's writes after the replies).

    store_miss.py QUARNEL MOUSER_URL STORE_FILE WORK_DIR [MISSES] [ROUNDS]
"""
import http.client
import os
import socket
import statistics
import subprocess
import sys
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks  # utime, stime


def wait_until_serving(port):
    for _ in range(400):
        try:
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=1)
            connection.request("GET", "/health")
            connection.getresponse().read()
            return
        except OSError:
            time.sleep(0.025)
    sys.exit(f"store_miss: nothing serves on port {port}")


def one_round(quarnel, mouser_url, store, work, label, misses):
    port = free_port()
    env = dict(os.environ,
               MOUSER_API_KEY="bench-key",
               QUARNEL_MOUSER_BASE_URL=mouser_url,
               QUARNEL_QUOTA_FILE=os.path.join(work, f"quota-{label}.json"),
               QUARNEL_STORE=store,
               MOUSER_RATE_PER_MINUTE="1000000",
               MOUSER_DAILY_LIMIT="1000000000",
               QUARNEL_CLIENT_CALLS_PER_DAY="1000000000")
    with open(os.path.join(work, f"serve-{label}.log"), "w") as log:
        serve = subprocess.Popen([quarnel, "serve", "--port", str(port)], env=env,
                                 stdout=log, stderr=subprocess.STDOUT)
    try:
        wait_until_serving(port)
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)

        def miss(keyword):
            connection.request("GET", f"/search?keyword={keyword}")
            reply = connection.getresponse()
            reply.read()
            if reply.status != 200:
                sys.exit(f"store_miss: {keyword} answered {reply.status}")

        for i in range(50):  # warm-up: connections, caches, the store's pages
            miss(f"warm-{label}-{i}")
        cpu_before = cpu_seconds(serve.pid)
        times = []
        for i in range(misses):
            start = time.perf_counter()
            miss(f"miss-{label}-{i}")
            times.append(time.perf_counter() - start)
        time.sleep(0.3)  # the last writes after their replies
        cpu = cpu_seconds(serve.pid) - cpu_before
        return times, cpu
    finally:
        serve.terminate()
        serve.wait()


def main():
    quarnel, mouser_url, store_file, work = sys.argv[1:5]
    misses = int(sys.argv[5]) if len(sys.argv) > 5 else 1000
    rounds = int(sys.argv[6]) if len(sys.argv) > 6 else 2
    results = {"off": ([], 0.0), "on": ([], 0.0)}
    for round_number in range(rounds):
        for mode, store in (("off", "none"), ("on", store_file)):
            times, cpu = one_round(quarnel, mouser_url, store, work, f"{mode}{round_number}", misses)
            results[mode] = (results[mode][0] + times, results[mode][1] + cpu)
    print(f"service misses, {misses} a round, {rounds} rounds a mode:")
    means = {}
    for mode, (times, cpu) in results.items():
        times.sort()
        means[mode] = statistics.mean(times)
        p99 = times[int(len(times) * 0.99) - 1]
        cpu_per_miss = cpu / len(times)
        print(f"  store {mode:3}: mean {means[mode] * 1e3:.3f} ms, p99 {p99 * 1e3:.3f} ms, "
              f"service CPU {cpu_per_miss * 1e3:.3f} ms a miss")
    print(f"  round trip with the store on: {means['on'] / means['off'] * 100:.1f} % of off")


if __name__ == "__main__":
    main()
