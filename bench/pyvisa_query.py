"""The third-party client's raw query through a simulated gateway, for orvane-bench.

    /usr/bin/python3 pyvisa_query.py PORT LINE SAMPLES WARMUP

PORT is the gateway's port mapper port on 127.0.0.1. Times SAMPLES queries of
LINE (a write of LINE and the read of its reply, as pyvisa's query makes
them) after WARMUP untimed ones, and prints "reply TEXT", then "ms MS" for
each query in turn, then "p50 MS", "p90 MS" and "p99 MS" for a person; the
bench pools the samples of its rounds and takes its own percentiles. These
are taken as the bench takes them: the sample at rank p/100 * (n - 1),
rounded, of the sorted samples. Without pyvisa and pyvisa-py it prints
"skipped: WHY" and exits 3.
"""

import sys
import time

try:
    import pyvisa
    import pyvisa_py.protocols.rpc as rpc
except ImportError as error:
    print("skipped: %s (Debian's python3-pyvisa and python3-pyvisa-py)" % error)
    sys.exit(3)


def percentile(samples, p):
    return samples[min(int(p / 100.0 * (len(samples) - 1) + 0.5), len(samples) - 1)]


def main():
    port, line, count, warmup = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    # The client reads the port mapper's port from here when it connects.
    rpc.PMAP_PORT = port
    manager = pyvisa.ResourceManager("@py")
    device = manager.open_resource(
        "TCPIP0::127.0.0.1::gpib0,7::INSTR", read_termination="\r\n", write_termination="\r\n", timeout=3000
    )
    try:
        for _ in range(warmup):
            reply = device.query(line)
        samples = []
        clock = time.perf_counter
        for _ in range(count):
            start = clock()
            reply = device.query(line)
            samples.append((clock() - start) * 1e3)
    finally:
        device.close()
        manager.close()
    print("reply %s" % reply)
    for ms in samples:
        print("ms %.6f" % ms)
    samples.sort()
    for p in (50, 90, 99):
        print("p%d %.6f" % (p, percentile(samples, p)))


main()
