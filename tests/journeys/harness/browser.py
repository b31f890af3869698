"""A stand-in for the system browser: an `xdg-open` first on the program's PATH that plays a
browser at the program's loopback listener as a browser does, with the pieces a browser sends.

For each address it is asked to open it fetches the authorization page (without following it),
then, from another local connection, asks the listener for the callback with a wrong state: the
request line first, the rest of the request only once the answer has been read to its end (a
browser's headers may come that late). Last it follows the redirect to the callback with a
browser's request head of about 1.5 KB in one piece, and reads the page until the listener ends
the connection. What it saw is written as JSON to `result` beside the script."""

import json
import os
import stat
import textwrap

SCRIPT = textwrap.dedent(r'''
    #!/usr/bin/python3
    import json, os, socket, ssl, sys, urllib.parse, http.client

    here = os.path.dirname(os.path.abspath(__file__))
    if os.fork() != 0:
        sys.exit(0)  # the launcher returns at once, the browser goes on
    os.setsid()
    result = {"opened": sys.argv[1]}

    def read_to_end(sock):
        """The bytes until the peer's orderly end; None after a reset."""
        out = b""
        while True:
            try:
                chunk = sock.recv(4096)
            except ConnectionResetError:
                return None
            if not chunk:
                return out.decode("utf-8", "replace")
            out += chunk

    def sent(sock, data):
        try:
            sock.sendall(data)
            return True
        except (BrokenPipeError, ConnectionResetError):
            return False

    try:
        address = urllib.parse.urlsplit(sys.argv[1])
        context = ssl.create_default_context(cafile=os.environ["SSL_CERT_FILE"])
        service = http.client.HTTPSConnection(address.hostname, address.port, context=context, timeout=20)
        service.request("GET", address.path + "?" + address.query)
        location = service.getresponse().getheader("Location")
        callback = urllib.parse.urlsplit(location)
        port = callback.port

        other = socket.create_connection(("127.0.0.1", port), timeout=20)
        other.sendall(b"GET /zorvel/callback?state=wrong HTTP/1.1\r\n")
        result["other_page"] = read_to_end(other)
        result["other_rest_taken"] = sent(other, b"Host: 127.0.0.1\r\n") and sent(other, b"Accept: */*\r\n\r\n")
        result["other_end"] = read_to_end(other)
        other.close()

        browser = socket.create_connection(("127.0.0.1", port), timeout=20)
        head = ("GET " + callback.path + "?" + callback.query + " HTTP/1.1\r\n"
                "Host: 127.0.0.1:" + str(port) + "\r\n"
                "User-Agent: Mozilla/5.0 (X11; Linux x86_64) " + "a" * 1200 + "\r\n"
                "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
                "Accept-Language: zh-CN,zh;q=0.9,en;q=0.8\r\n"
                "Connection: keep-alive\r\n\r\n")
        browser.sendall(head.encode())
        result["page"] = read_to_end(browser)
        browser.close()
    except Exception as error:  # noqa: BLE001 - whatever went wrong is what the journey reports
        result["error"] = repr(error)
    with open(os.path.join(here, "result.part"), "w") as f:
        json.dump(result, f)
    os.replace(os.path.join(here, "result.part"), os.path.join(here, "result"))
''').lstrip()


class Browser:
    """Writes the stand-in into `folder`; `path_entry` goes first on the program's PATH."""

    def __init__(self, folder):
        os.makedirs(folder, exist_ok=True)
        self.folder = folder
        script = os.path.join(folder, "xdg-open")
        with open(script, "w") as f:
            f.write(SCRIPT)
        os.chmod(script, os.stat(script).st_mode | stat.S_IXUSR)

    @property
    def path_entry(self):
        return self.folder

    def result(self):
        """What the browser saw, once it is done; None before."""
        try:
            with open(os.path.join(self.folder, "result")) as f:
                return json.load(f)
        except FileNotFoundError:
            return None
