#!/usr/bin/python3
"""The SMTP server of the notification tests: aiosmtpd on 127.0.0.1.

Listens on a port the system picks and writes it to --port-file. Every
message it accepts is kept in --out-dir as N.from (the envelope sender), N.to
(one recipient a line), N.eml (the message as received, dots unstuffed) and
N.session ("tls=0|1 auth=<login or empty>"), then N.done once the others are
complete. With --cert and --key it offers STARTTLS; with --user and
--password it offers AUTH (only over TLS) and wants it before MAIL.
"""
import argparse
import asyncio
import os
import signal
import ssl

from aiosmtpd.smtp import SMTP, AuthResult


def write_atomic(path, data):
    partial = path + ".partial"
    with open(partial, "wb") as out:
        out.write(data)
    os.rename(partial, path)


class Keeper:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        n = self.count
        self.count += 1
        base = os.path.join(self.folder, str(n))
        login = b""
        if session.authenticated:
            login = getattr(session.auth_data, "login", b"") or b""
            if isinstance(login, str):
                login = login.encode()
        tls = 1 if session.ssl is not None else 0
        write_atomic(base + ".from", (envelope.mail_from or "").encode())
        write_atomic(base + ".to", "\n".join(envelope.rcpt_tos).encode())
        write_atomic(base + ".eml", envelope.original_content or b"")
        write_atomic(base + ".session", b"tls=%d auth=%s" % (tls, login))
        write_atomic(base + ".done", b"")
        return "250 OK"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--user")
    parser.add_argument("--password")
    args = parser.parse_args()

    context = None
    if args.cert and args.key:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (auth_data.login.decode() == args.user and
              auth_data.password.decode() == args.password)
        return AuthResult(success=ok, handled=False, auth_data=auth_data)

    keeper = Keeper(args.out_dir)
    need_auth = args.user is not None

    def factory():
        return SMTP(keeper, hostname="127.0.0.1", tls_context=context,
                    require_starttls=context is not None, auth_required=need_auth,
                    auth_require_tls=True, authenticator=authenticate if need_auth else None,
                    decode_data=False)

    loop = asyncio.new_event_loop()
    server = loop.run_until_complete(loop.create_server(factory, "127.0.0.1", 0))
    port = server.sockets[0].getsockname()[1]
    write_atomic(args.port_file, str(port).encode())
    loop.add_signal_handler(signal.SIGTERM, loop.stop)
    loop.run_forever()
    server.close()


if __name__ == "__main__":
    main()
