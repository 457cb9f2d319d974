#!/usr/bin/env python3
"""An outside program: starts a project over the service's interface, sets one of its
variables and waits for the report that the run ended.

usage: rpc_extern_client.py <target> <project id> <output file>"""
import sys

import grpc

import TavrixService_pb2 as pb
import TavrixService_pb2_grpc as pb_grpc


def main():
    target, project, out_path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(out_path, "w") as out, grpc.insecure_channel(target) as channel:
        stub = pb_grpc.IExternCOMStub(channel)
        events = stub.StartActiveProject(
            pb.StartActiveProjectRequest(ProjectID=project, ExternCallbackInterface=True,
                                         ParamStr="python", ParamInt=1),
            timeout=30)
        first = next(events)
        handle = first.result.Value
        out.write(f"StartActiveProject {handle}\n")
        if handle <= 0:
            return 1
        reply = stub.SetVar(pb.SetVarRequest(Line=handle, VarName="Herkunft$", VarValue="python"),
                            timeout=10)
        out.write(f"SetVar {reply.Value}\n")
        value = stub.GetVar(pb.GetVarRequest(Line=handle, VarName="Herkunft$"), timeout=10)
        out.write(f"GetVar {value.Value} {value.VarValue}\n")
        for event in events:
            if event.HasField("OnProjectEnded"):
                out.write(f"OnProjectEnded {event.OnProjectEnded.ProjectID} "
                          f"{event.OnProjectEnded.Line}\n")
                return 0
        out.write("stream ended without OnProjectEnded\n")
        return 1


if __name__ == "__main__":
    sys.exit(main())
