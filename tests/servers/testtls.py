"""Test TLS material for the local test servers: a throw-away certificate
authority, server certificates it signs, and a self-signed certificate that
no test trusts. Made with the openssl command line, into a folder the caller
owns. Clients trust the CA through their own configuration only."""
import os
import subprocess


def _openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_ca(folder, name="vellaro-test-ca"):
    """Creates ca.pem and ca.key in folder; returns (cert, key)."""
    cert, key = os.path.join(folder, "ca.pem"), os.path.join(folder, "ca.key")
    _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "3650", "-subj", "/CN=" + name,
             "-keyout", key, "-out", cert)
    return cert, key


def _san_file(folder, stem, hosts):
    path = os.path.join(folder, stem + ".ext")
    names = ",".join(("IP:" if h.replace(".", "").isdigit() or ":" in h else "DNS:") + h for h in hosts)
    with open(path, "w") as f:
        f.write("subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n" % names)
    return path


def make_server_cert(folder, ca, stem="server", hosts=("127.0.0.1", "localhost")):
    """A certificate for hosts signed by ca = (cert, key); returns (cert, key)."""
    cert, key, csr = (os.path.join(folder, stem + s) for s in (".pem", ".key", ".csr"))
    _openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=" + hosts[0], "-keyout", key, "-out", csr)
    _openssl("x509", "-req", "-in", csr, "-CA", ca[0], "-CAkey", ca[1], "-CAcreateserial", "-days", "3650",
             "-extfile", _san_file(folder, stem, hosts), "-out", cert)
    return cert, key


def make_self_signed(folder, stem="untrusted", hosts=("127.0.0.1", "localhost")):
    """A certificate for hosts that no test authority signed; returns (cert, key)."""
    cert, key = os.path.join(folder, stem + ".pem"), os.path.join(folder, stem + ".key")
    _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "3650", "-subj", "/CN=" + hosts[0],
             "-addext", "subjectAltName=" + ",".join(
                 ("IP:" if h.replace(".", "").isdigit() else "DNS:") + h for h in hosts),
             "-keyout", key, "-out", cert)
    return cert, key


def server_context(cert_key):
    """An ssl.SSLContext serving the given (cert, key)."""
    import ssl
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert_key[0], cert_key[1])
    return ctx
