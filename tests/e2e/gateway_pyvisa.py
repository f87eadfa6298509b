"""A user's script of the third-party Python VISA client (pyvisa with its
pure-Python backend pyvisa-py) against the simulator program's simulated
LAN/GPIB gateway on 127.0.0.1, driving the controller at address 7:

    /usr/bin/python3 gateway_pyvisa.py [--port PORT] queries|moves LOG

--port points the client at the port mapper on PORT; without it the client
asks the one on its own default port, 111.
  queries  the status and the position of axis 1, each reply a number;
  moves    those, then a step of 200 pulses polled with MotionAll? until the
           axis stands, where its position must have come 200 further; then
           a continuous move, seen moving and going, then Stop, polled
           until it stands short of any limit, soon after.
Every line written and every reply read goes to LOG as the simulator's trace
shows them ("-> 7 Axis1:SB1?\\r\\n", "<- 7 0\\r\\n"), for the test to hold
against what the controllers got. Fails with status 1 and the reason.
"""

import re
import sys
import time

import pyvisa
import pyvisa_py.protocols.rpc as rpc

STEP = "Axis1:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 200:Go CW"
JOG = "Axis1:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 99999999:GO CW"
IN_OPERATION = 0x40
# The most the axis may go on from where the jog was seen moving: a Stop's
# ramp down is a few pulses, a busy machine's delay before the Stop at most
# 1000 pulses/s; the software limit is 4000 pulses away.
STOP_RAMP_MOST = 1000
# A step of 200 pulses takes about 0.4 s, a Stop's ramp down 0.2 s: far within this.
STAND_LIMIT_S = 10.0


def fail(why):
    print("gateway_pyvisa: FAILED: %s" % why, file=sys.stderr)
    sys.exit(1)


class Controller:
    def __init__(self, device, log):
        self.device = device
        self.log = log

    def write(self, line):
        self.device.write(line)
        self.log.write("-> 7 %s\\r\\n\n" % line)

    def query(self, line, form=r"-?[0-9]+"):
        self.write(line)
        reply = self.device.read()
        # The read termination took the reply's CR LF off.
        self.log.write("<- 7 %s\\r\\n\n" % reply)
        if not re.fullmatch(form, reply):
            fail("%s answered %r, not a number" % (line, reply))
        return int(reply)

    def stand(self, what):
        deadline = time.monotonic() + STAND_LIMIT_S
        while self.query("MotionAll?", r"[0-9]+") != 0:
            if time.monotonic() > deadline:
                fail("the axis still moves %.0f s after %s" % (STAND_LIMIT_S, what))
            time.sleep(0.02)


def main():
    args = sys.argv[1:]
    if len(args) == 4 and args[0] == "--port":
        # The client reads its port mapper's port from here when it connects.
        rpc.PMAP_PORT = int(args[1])
        args = args[2:]
    if len(args) != 2 or args[0] not in ("queries", "moves"):
        fail("usage: gateway_pyvisa.py [--port PORT] queries|moves LOG")
    mode, log_name = args
    manager = pyvisa.ResourceManager("@py")
    device = manager.open_resource(
        "TCPIP0::127.0.0.1::gpib0,7::INSTR", read_termination="\r\n", write_termination="\r\n", timeout=3000
    )
    with open(log_name, "w") as log:
        c = Controller(device, log)
        status = c.query("Axis1:SB1?", r"[0-9]+")
        if status & IN_OPERATION:
            fail("axis 1 is in operation (SB1? %d) before any move" % status)
        start = c.query("Axis1:Position?")
        print("status %d, position %d" % (status, start))
        if mode == "moves":
            c.write(STEP)
            c.stand("the step")
            reached = c.query("Axis1:Position?")
            if reached != start + 200:
                fail("the step of 200 pulses from %d ended at %d" % (start, reached))
            c.write(JOG)
            if c.query("MotionAll?", r"[0-9]+") & 1 == 0:
                fail("axis 1 does not move after the continuous move")
            # Under way at 100 pulses/s: Stop once it has gone a few.
            deadline = time.monotonic() + STAND_LIMIT_S
            while (moved := c.query("Axis1:Position?")) < reached + 5:
                if time.monotonic() > deadline:
                    fail("the continuous move went nowhere (%d after %d)" % (moved, reached))
                time.sleep(0.02)
            c.write("Stop")
            c.stand("Stop")
            # Stopped by Stop, not by a limit: neither in operation nor on one.
            status = c.query("Axis1:SB1?", r"[0-9]+")
            if status != 0:
                fail("axis 1 stands with operation status %d after Stop, not 0" % status)
            stopped = c.query("Axis1:Position?")
            if not moved <= stopped < moved + STOP_RAMP_MOST:
                fail("axis 1 stopped at %d, seen moving at %d" % (stopped, moved))
            print("stepped to %d, stopped at %d" % (reached, stopped))
    device.close()
    manager.close()


main()
