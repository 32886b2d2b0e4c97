#!/usr/bin/env python3
"""Asks a DNS server on 127.0.0.1 the queries given as a JSON list and
prints one JSON line per query: null when no reply came within the wait,
else the reply's rcode, header flags, questions, answers and whether it
carried an OPT record.

Each query: {"questions": [[name, type], ...], "rd": bool, "edns": bool,
"qr": bool, "opcode": "QUERY"|"NOTIFY"|"UPDATE", "raw": hex text sent as is}.
"""
import json
import socket
import sys

import dns.flags
import dns.message
import dns.opcode
import dns.rcode
import dns.rdataclass
import dns.rdatatype
import dns.rrset
import dns.name


def build(spec):
    if "raw" in spec:
        return bytes.fromhex(spec["raw"]), None
    first, *rest = spec["questions"]
    msg = dns.message.make_query(first[0], first[1], use_edns=0 if spec.get("edns") else None)
    for name, rdtype in rest:
        msg.question.append(dns.rrset.RRset(dns.name.from_text(name), dns.rdataclass.IN,
                                            dns.rdatatype.from_text(rdtype)))
    if not spec.get("rd", True):
        msg.flags &= ~dns.flags.RD
    if spec.get("qr"):
        msg.flags |= dns.flags.QR
    if "opcode" in spec:
        msg.set_opcode(dns.opcode.from_text(spec["opcode"]))
    return msg.to_wire(), msg.id


def describe(wire, query_id):
    reply = dns.message.from_wire(wire)
    return {
        "id_match": query_id is None or reply.id == query_id,
        "rcode": dns.rcode.to_text(reply.rcode()),
        "flags": dns.flags.to_text(reply.flags),
        "questions": [[q.name.to_text(), dns.rdatatype.to_text(q.rdtype)] for q in reply.question],
        "answers": [[rrset.name.to_text(), rrset.ttl, dns.rdataclass.to_text(rrset.rdclass),
                     dns.rdatatype.to_text(rrset.rdtype), [r.to_text() for r in rrset]] for rrset in reply.answer],
        "opt": reply.opt is not None,
    }


def main():
    port = int(sys.argv[1])
    wait = float(sys.argv[2])
    for spec in json.loads(sys.argv[3]):
        wire, query_id = build(spec)
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.settimeout(wait)
        sock.sendto(wire, ("127.0.0.1", port))
        try:
            data, _ = sock.recvfrom(65535)
            print(json.dumps(describe(data, query_id)))
        except socket.timeout:
            print("null")
        finally:
            sock.close()
        sys.stdout.flush()


if __name__ == "__main__":
    main()
