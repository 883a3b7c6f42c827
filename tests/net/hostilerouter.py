#!/usr/bin/env python3
# A home router that lies or dribbles, for the router tests and benchmark: run
# in the router's namespace of tests/net/homerouter.h (inside address
# 192.168.13.1). It answers NAT-PMP (UDP 5351) and UPnP IGD (SSDP on
# 239.255.255.250:1900, HTTP on 5013) in one of the ways below, and writes
# what it was asked, and which ports it holds forwarded, to standard output:
#
#   held: 8888        after every change ("held: -" when none)
#   natpmp address | natpmp map PORT LIFETIME | upnp search | upnp description
#   upnp description closed after N bytes | upnp add PORT | upnp delete PORT
#
# Usage: hostilerouter.py [--natpmp MODE] [--upnp MODE]
#   NAT-PMP: none (no one listens), good, twice (the copy 50 ms later), late (240 ms), otherport,
#            truncated (4 bytes), empty, address=A.B.C.D, port0, lease1,
#            silent-mapping (answers the address, never a mapping)
#   UPnP:    none, good, endless (a description without length or end),
#            dribble (a byte of it a second), silent-add (AddPortMapping
#            never answered), address=A.B.C.D (as its external address)

import argparse
import http.server
import re
import socket
import socketserver
import struct
import sys
import threading
import time

INSIDE = "192.168.13.1"
HTTP_PORT = 5013
OUTSIDE = "60.13.0.1"
GATEWAY = "urn:schemas-upnp-org:device:InternetGatewayDevice:1"
CONNECTION = "urn:schemas-upnp-org:service:WANIPConnection:1"

lock = threading.Lock()
held = set()


def say(line):
    with lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def hold(port, on):
    with lock:
        if on:
            held.add(port)
        else:
            held.discard(port)
        text = " ".join(str(p) for p in sorted(held)) or "-"
    say("held: " + text)


def natpmp(s, mode):
    start = time.monotonic()
    while True:
        data, peer = s.recvfrom(2048)
        if len(data) < 2 or data[0] != 0:
            continue
        epoch = int(time.monotonic() - start)
        answers = []
        if data[1] == 0:
            say("natpmp address")
            address = OUTSIDE
            if mode.startswith("address="):
                address = mode.split("=", 1)[1]
            answer = struct.pack("!BBHI4s", 0, 128, 0, epoch, socket.inet_aton(address))
            if mode == "truncated":
                answer = answer[:4]
            elif mode == "empty":
                answer = b""
            answers.append(answer)
        elif data[1] == 2 and len(data) >= 12:
            inside, outside, lifetime = struct.unpack("!HHI", data[4:12])
            say("natpmp map %d %d" % (inside, lifetime))
            hold(inside, lifetime != 0)
            if mode == "silent-mapping":
                continue
            given = 0 if lifetime == 0 else (outside or inside)
            if mode == "lease1" and lifetime != 0:
                lifetime = 1
            if mode == "port0":
                given = 0
            told = inside + 1 if mode == "otherport" else inside
            answers.append(struct.pack("!BBHIHHI", 0, 130, 0, epoch, told, given, lifetime))
        else:
            continue
        if mode == "late":
            time.sleep(0.24)
        for answer in answers:
            s.sendto(answer, peer)
            if mode == "twice":
                # Again a little later, once the first has been read.
                threading.Timer(0.05, s.sendto, (answer, peer)).start()


DESCRIPTION = """<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
<specVersion><major>1</major><minor>0</minor></specVersion>
<device>
<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>
<friendlyName>hostile</friendlyName>
<deviceList><device>
<deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>
<deviceList><device>
<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>
<serviceList><service>
<serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>
<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId>
<controlURL>/ctl/IPConn</controlURL>
<eventSubURL>/evt/IPConn</eventSubURL>
<SCPDURL>/WANIPCn.xml</SCPDURL>
</service></serviceList>
</device></deviceList>
</device></deviceList>
</device>
</root>
"""


def soap(action, values):
    body = "".join("<%s>%s</%s>" % (k, v, k) for k, v in values)
    return ('<?xml version="1.0"?>\r\n<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/'
            'envelope/" s:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
            '<u:%sResponse xmlns:u="%s">%s</u:%sResponse></s:Body></s:Envelope>\r\n'
            % (action, CONNECTION, body, action)).encode()


class Web(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    mode = "good"

    def log_message(self, *args):
        pass

    def do_GET(self):
        say("upnp description")
        if self.mode in ("endless", "dribble"):
            self.wfile.write(b"HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n")
            self.wfile.flush()
            sent = 0
            chunk = b"<a>" * 21845 if self.mode == "endless" else b"<"
            try:
                while True:
                    self.wfile.write(chunk)
                    self.wfile.flush()
                    sent += len(chunk)
                    if self.mode == "dribble":
                        time.sleep(1)
            except OSError:
                pass
            say("upnp description closed after %d bytes" % sent)
            return
        body = DESCRIPTION.encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(min(length, 65536)).decode(errors="replace")
        action = self.headers.get("SOAPAction", "").strip('"').split("#")[-1]
        args = dict(re.findall(r"<(New\w+)>([^<]*)</\1>", body))
        values = []
        if action == "GetExternalIPAddress":
            address = OUTSIDE
            if self.mode.startswith("address="):
                address = self.mode.split("=", 1)[1]
            values = [("NewExternalIPAddress", address)]
        elif action == "AddPortMapping":
            port = int(args.get("NewExternalPort", "0"))
            say("upnp add %d" % port)
            hold(port, True)
            if self.mode == "silent-add":
                time.sleep(30)
                return
        elif action == "DeletePortMapping":
            port = int(args.get("NewExternalPort", "0"))
            say("upnp delete %d" % port)
            hold(port, False)
        else:
            self.send_response(500)
            self.end_headers()
            return
        answer = soap(action, values)
        self.send_response(200)
        self.send_header("Content-Type", 'text/xml; charset="utf-8"')
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def ssdp(s):
    while True:
        data, peer = s.recvfrom(4096)
        if not data.startswith(b"M-SEARCH"):
            continue
        say("upnp search")
        answer = ("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: %s\r\n"
                  "USN: uuid:0f1c2a4e-0d13-4c55-9a0e-13a5e1e0c0de::%s\r\nEXT:\r\n"
                  "SERVER: Linux UPnP/1.1 hostile/1\r\nLOCATION: http://%s:%d/rootDesc.xml\r\n\r\n"
                  % (GATEWAY, GATEWAY, INSIDE, HTTP_PORT))
        s.sendto(answer.encode(), peer)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--natpmp", default="none")
    parser.add_argument("--upnp", default="none")
    options = parser.parse_args()
    if options.natpmp != "none":
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind((INSIDE, 5351))
        threading.Thread(target=natpmp, args=(s, options.natpmp), daemon=True).start()
    if options.upnp != "none":
        Web.mode = options.upnp
        server = Server((INSIDE, HTTP_PORT), Web)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("", 1900))
        s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                     socket.inet_aton("239.255.255.250") + socket.inet_aton(INSIDE))
        threading.Thread(target=ssdp, args=(s,), daemon=True).start()
    say("hostile router ready")
    threading.Event().wait()


if __name__ == "__main__":
    main()
