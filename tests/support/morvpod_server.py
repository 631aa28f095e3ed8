#!/usr/bin/env python3
"""A small hosting service on 127.0.0.1 for the client's tests and benchmark.

Prints its port on the first line of standard output. Every request is
appended as one JSON line to --log (headers, query, and for a multipart body
each part's name, file name, type, size and digest, in order). A test steers
the next reply by writing a JSON object to --control before its request; the
file is taken by the first request that reads it:
  {"status": 401, "body": "...", "delay": 1.5, "truncate": true,
   "redirect": "http://127.0.0.1:port/path", "then": {...}}
where "then" steers the request the redirect leads to; and, to act out a
misbehaving network or service:
  {"drop": "body"}      read the whole request body, then close without answering
  {"drop": 5242880}     close after that many bytes of the body
  {"readRate": 4194304} read the body at about that many bytes per second
  {"stall": "headers"}  read the request, then never answer
  {"stall": "body"}     send the headers and a little of the body, then nothing
  {"declare": 1073741824}  declare that length and stream bytes ("send": at most so many)
  {"stream": 67108864}  stream that many bytes without declaring a length
A request taken by one of these is logged as soon as its headers are read,
so a request that is cut is counted too. Streams and stalls end when the
client goes away, or after --lifetime at the latest.
The server stops by itself after --lifetime seconds.
"""
import argparse, hashlib, json, os, select, socket, ssl, sys, threading, time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit, parse_qs

USERS = {"ana": ("secreto", "Ana Pérez")}
PODCASTS = [
    {"id": 7, "name": "Café Tertulia", "slug": "cafe-tertulia", "author": "Ana"},
    {"id": "b/2", "title": "Sin Nombre", "slug": "", "author": "Luis"},
]
EPISODES = [{"id": i, "title": "Episodio %d%s" % (i, " sobre radio" if i % 5 == 0 else ""),
             "slug": "ep-%d" % i, "episode": i, "season": 1, "duration": 60 * i}
            for i in range(1, 26)]

args = None
tokens = set()
lock = threading.Lock()


def take_control():
    with lock:
        try:
            with open(args.control) as f:
                c = json.load(f)
            os.remove(args.control)
            return c
        except (FileNotFoundError, ValueError):
            return {}


def set_control(control):
    with lock:
        with open(args.control + ".next", "w") as f:
            json.dump(control, f)
        os.replace(args.control + ".next", args.control)


def log(entry):
    with lock:
        with open(args.log, "a") as f:
            f.write(json.dumps(entry) + "\n")


def parse_multipart(body, boundary):
    parts = []
    delim = b"--" + boundary
    for chunk in body.split(delim)[1:]:
        if chunk.startswith(b"--"):
            break
        chunk = chunk[2:] if chunk.startswith(b"\r\n") else chunk
        head, _, data = chunk.partition(b"\r\n\r\n")
        if data.endswith(b"\r\n"):
            data = data[:-2]
        headers = {}
        for line in head.split(b"\r\n"):
            k, _, v = line.partition(b":")
            headers[k.strip().lower().decode()] = v.strip().decode("utf-8", "replace")
        part = {"disposition": headers.get("content-disposition", ""),
                "type": headers.get("content-type"), "size": len(data),
                "sha256": hashlib.sha256(data).hexdigest()}
        if part["type"] is None:
            part["value"] = data.decode("utf-8", "replace")
        parts.append(part)
    return parts


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def reply(self, status, obj=None, raw=None, control=None):
        control = control or {}
        body = raw if raw is not None else json.dumps(obj).encode()
        if "body" in control:
            body = control["body"].encode()
        status = control.get("status", status)
        if control.get("delay"):
            time.sleep(float(control["delay"]))
        self.send_response(status)
        if control.get("redirect"):
            self.send_header("Location", control["redirect"])
        self.send_header("Content-Type", "application/json")
        length = len(body)
        if control.get("truncate"):
            self.send_header("Content-Length", str(length + 500))
            self.end_headers()
            self.wfile.write(body[: max(1, length // 2)])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        self.send_header("Content-Length", str(length))
        self.end_headers()
        self.wfile.write(body)

    def read_body(self, keep_limit=8 << 20, limit=None, rate=None):
        n = int(self.headers.get("Content-Length") or 0)
        if limit is None and rate is None and n <= keep_limit:
            return self.rfile.read(n), n
        # Large bodies (the benchmark's) are counted, not kept.
        left = n if limit is None else min(n, limit)
        step = 4 << 20 if rate is None else max(1, int(rate) // 20)
        buf = memoryview(bytearray(step))
        while left > 0:
            got = self.rfile.readinto(buf[: min(left, len(buf))])
            if not got:
                break
            left -= got
            if rate is not None:
                time.sleep(0.05)
        return None, n

    def client_gone(self, seconds):
        """Waits up to `seconds` for the client to close; true when it did."""
        try:
            ready, _, _ = select.select([self.connection], [], [], seconds)
            return bool(ready) and not self.connection.recv(65536)
        except OSError:
            return True

    def hang_up(self):
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def misbehave(self, control, entry):
        """Acts out one of the network faults; false for an ordinary request."""
        started = time.monotonic()
        if "drop" in control:
            log(entry)
            limit = None if control["drop"] == "body" else int(control["drop"])
            self.read_body(limit=limit)
            return self.hang_up() or True
        if control.get("stall") == "headers":
            log(entry)
            self.read_body(limit=entry["length"])
            while not self.client_gone(0.2) and time.monotonic() - started < args.lifetime:
                pass
            return self.hang_up() or True
        if control.get("stall") == "body" or "declare" in control or "stream" in control:
            log(entry)
            self.read_body(limit=entry["length"])
            self.send_response(control.get("status", 200))
            self.send_header("Content-Type", "application/json")
            if "stream" in control:
                self.send_header("Connection", "close")
            else:
                self.send_header("Content-Length", str(int(control.get("declare", 1000))))
            self.end_headers()
            sent = 0
            try:
                self.wfile.write(b"[")
                self.wfile.flush()
                sent = 1
                if control.get("stall") != "body":
                    total = int(control.get("send", control.get("declare", control.get("stream", 0))))
                    chunk = b" " * (256 << 10)
                    while sent < total and time.monotonic() - started < args.lifetime:
                        part = chunk[: total - sent]
                        self.wfile.write(part)
                        sent += len(part)
                while not self.client_gone(0.2) and time.monotonic() - started < args.lifetime:
                    pass
            except OSError:
                pass
            log({"method": "SENT", "path": entry["path"], "bytes": sent})
            return self.hang_up() or True
        return False

    def authorised(self):
        auth = self.headers.get("Authorization", "")
        return auth.startswith("Bearer ") and auth[7:] in tokens

    def handle_any(self, method):
        control = take_control()
        url = urlsplit(self.path)
        entry = {"method": method, "path": url.path, "rawPath": self.path,
                 "query": parse_qs(url.query), "headers": dict(self.headers.items()),
                 "length": int(self.headers.get("Content-Length") or 0)}
        if self.misbehave(control, entry):
            return
        if method == "POST":
            body, length = self.read_body(rate=control.get("readRate"))
        else:
            body, length = b"", 0
        entry["length"] = length
        ctype = self.headers.get("Content-Type", "")
        if body is not None and ctype.startswith("multipart/form-data"):
            boundary = ctype.split("boundary=", 1)[1].strip('"').encode()
            entry["parts"] = parse_multipart(body, boundary)
        elif body:
            entry["body"] = body.decode("utf-8", "replace")
        log(entry)

        if control.get("redirect"):
            if "then" in control:
                set_control(control["then"])
            return self.reply(control.get("status", 307), {}, control=control)
        p = url.path
        if method == "POST" and p == "/api/auth/login":
            creds = json.loads(body or b"{}")
            user = USERS.get(creds.get("user"))
            if not user or user[0] != creds.get("password"):
                return self.reply(401, {"error": "Credenciales incorrectas"}, control=control)
            tok = "tok-" + os.urandom(12).hex()
            tokens.add(tok)
            return self.reply(200, {"token": tok, "user": {"name": user[1]}}, control=control)
        if not self.authorised():
            return self.reply(401, {"message": "Token no válido"}, control=control)
        if method == "GET" and p == "/api/podcasts":
            return self.reply(200, PODCASTS, control=control)
        parts = p.split("/")
        if len(parts) >= 5 and parts[1:3] == ["api", "podcasts"] and parts[4] == "episodes":
            if method == "GET":
                q = parse_qs(url.query)
                page = int(q.get("page", ["1"])[0])
                per = int(q.get("per_page", ["10"])[0])
                text = q.get("q", [""])[0].lower()
                found = [e for e in EPISODES if text in e["title"].lower()]
                pages = max(1, (len(found) + per - 1) // per)
                items = found[(page - 1) * per: page * per]
                return self.reply(200, {"items": items, "total": len(found), "page": page,
                                        "pages": pages}, control=control)
            return self.reply(201, {"slug": "nuevo-episodio", "podcast_slug": "cafe-tertulia"},
                              control=control)
        return self.reply(404, {"error": "No encontrado"}, control=control)

    def do_GET(self):
        self.handle_any("GET")

    def do_POST(self):
        self.handle_any("POST")


class Server(ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        # A client that hangs up mid-answer is what several tests act out.
        if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            super().handle_error(request, client_address)


def main():
    global args
    ap = argparse.ArgumentParser()
    ap.add_argument("--log", required=True)
    ap.add_argument("--control", required=True)
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--lifetime", type=float, default=120)
    # A small receive buffer keeps the kernel from taking megabytes of an
    # upload at once, so the client's progress follows the server's reading.
    ap.add_argument("--rcvbuf", type=int)
    args = ap.parse_args()
    server = Server(("127.0.0.1", 0), Handler, bind_and_activate=False)
    if args.rcvbuf:
        server.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, args.rcvbuf)
    server.server_bind()
    server.server_activate()
    server.daemon_threads = True
    if args.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    threading.Timer(args.lifetime, server.shutdown).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
