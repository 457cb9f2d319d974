#!/usr/bin/env python3
# A stand-in of tavrix-exchange for ExchangeProcess: opens the control socket it is given and,
# when told to end (SIGTERM), ends as STANDIN_EXCHANGE_END says: "clean" exits 0, "ubsan"
# prints an undefined-behaviour report and exits 0 (the runtime's recover mode), "leak"
# prints a leak report and exits 23, "hang" does not end at all.
import os, signal, socket, sys, threading, time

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


# SIGTERM is taken by sigwait, not by a handler: a Python handler runs only between bytecodes,
# and a signal that came just before accept() blocked would wait for a connection that never comes.
signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(control)
s.listen(4)


def serve():
    conns = []
    while True:
        c, _ = s.accept()
        conns.append(c)


threading.Thread(target=serve, daemon=True).start()
signal.sigwait({signal.SIGTERM})
while end == "hang":
    signal.sigwait({signal.SIGTERM})
on_term()
