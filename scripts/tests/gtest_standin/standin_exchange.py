#!/usr/bin/env python3
# A stand-in of tavrix-exchange for ExchangeProcess: opens the control socket it is given and,
# when told to end (SIGTERM), ends as STANDIN_EXCHANGE_END says: "clean" exits 0, "ubsan"
# prints an undefined-behaviour report and exits 0 (the runtime's recover mode), "leak"
# prints a leak report and exits 23.
import os, signal, socket, sys, time

args = sys.argv[1:]
control = args[args.index("--control") + 1]
end = os.environ.get("STANDIN_EXCHANGE_END", "clean")


def on_term(*_):
    if end == "ubsan":
        print("exchange.cpp:12:5: runtime error: signed integer overflow: 2147483647 + 1 cannot be represented in type 'int'", flush=True)
        os._exit(0)
    if end == "leak":
        print("==4242==ERROR: LeakSanitizer: detected memory leaks\n\nDirect leak of 1024 byte(s) in 1 object(s) allocated from:", flush=True)
        os._exit(23)
    os._exit(0)


signal.signal(signal.SIGTERM, on_term)
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(control)
s.listen(4)
conns = []
while True:
    c, _ = s.accept()
    conns.append(c)
