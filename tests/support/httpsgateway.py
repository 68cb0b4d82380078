#!/usr/bin/python3
"""The HTTPS SMS gateway of the notification tests: Python's http.server in
TLS on 127.0.0.1, on a port the system picks (written to --port-file). Every
GET is answered 200 and its target kept in --out-dir as N.target, then N.done.
"""
import argparse
import http.server
import os
import ssl


def write_atomic(path, data):
    partial = path + ".partial"
    with open(partial, "wb") as out:
        out.write(data)
    os.rename(partial, path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    args = parser.parse_args()
    count = [0]

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            n = count[0]
            count[0] += 1
            base = os.path.join(args.out_dir, str(n))
            write_atomic(base + ".target", self.path.encode())
            write_atomic(base + ".done", b"")
            body = b"OK"
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *unused):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    write_atomic(args.port_file, str(server.server_address[1]).encode())
    server.serve_forever()


if __name__ == "__main__":
    main()
