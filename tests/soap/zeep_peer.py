#!/usr/bin/python3
"""The independent WS-Security peers of the SOAP message tests, run with Debian's python3.

  zeep_peer.py sign IN OUT KEY CERT [--x509data] [--timestamp TTL] [--username U PASSWORD]
                   [--methods SIGNATURE DIGEST]
      Signs the envelope IN with zeep (BinarySignature: the certificate as a binary security
      token; with --x509data zeep's Signature: X.509 data in the key info). A timestamp and a
      username token with a password digest go into the Security header first. --methods names
      the signature and digest methods by python-xmlsec's transform names (RSA_SHA256 SHA256);
      zeep's defaults (rsa-sha1, sha1) otherwise.
  zeep_peer.py verify IN CERT
      Checks the envelope's first signature with zeep; exit 0 when it verifies.
  zeep_peer.py key-into-data IN OUT
      Moves the xenc:EncryptedKey of the Security header into the KeyInfo of the EncryptedData
      it lists, the place where xmlsec1 looks for the transported key.
  zeep_peer.py key-into-security IN OUT
      The reverse, for a message encrypted by xmlsec1: the EncryptedKey of the EncryptedData's
      KeyInfo moves to the top of the Security header (made when missing).
"""
import datetime
import sys

from lxml import etree

DS = "http://www.w3.org/2000/09/xmldsig#"
XENC = "http://www.w3.org/2001/04/xmlenc#"
WSSE = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd"
WSU = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd"


def load(path):
    parser = etree.XMLParser(remove_blank_text=False, resolve_entities=False, no_network=True)
    return etree.parse(path, parser).getroot()


def save(root, path):
    with open(path, "wb") as out:
        out.write(etree.tostring(root, xml_declaration=True, encoding="UTF-8"))


def sign(args):
    from zeep.wsse.signature import BinarySignature, Signature
    from zeep.wsse.username import UsernameToken
    from zeep.wsse.utils import WSU as WsuMaker, get_security_header, get_timestamp

    src, dst, key, cert = args[:4]
    rest = args[4:]
    envelope = load(src)
    if "--username" in rest:
        i = rest.index("--username")
        token = UsernameToken(rest[i + 1], rest[i + 2], use_digest=True)
        envelope, _ = token.apply(envelope, {})
    if "--timestamp" in rest:
        ttl = int(rest[rest.index("--timestamp") + 1])
        now = datetime.datetime.utcnow()
        security = get_security_header(envelope)
        security.append(WsuMaker.Timestamp(
            WsuMaker.Created(get_timestamp(now, zulu_timestamp=True)),
            WsuMaker.Expires(get_timestamp(now + datetime.timedelta(seconds=ttl), zulu_timestamp=True))))
    methods = {}
    if "--methods" in rest:
        import xmlsec
        i = rest.index("--methods")
        methods = {"signature_method": getattr(xmlsec.Transform, rest[i + 1]),
                   "digest_method": getattr(xmlsec.Transform, rest[i + 2])}
    signer = (Signature if "--x509data" in rest else BinarySignature)(key, cert, **methods)
    envelope, _ = signer.apply(envelope, {})
    save(envelope, dst)


def verify(args):
    from zeep.exceptions import SignatureVerificationFailed
    from zeep.wsse.signature import verify_envelope

    try:
        verify_envelope(load(args[0]), args[1])
    except SignatureVerificationFailed:
        print("zeep: signature verification failed")
        return 1
    return 0


def key_into_data(args):
    root = load(args[0])
    key = root.find(".//{%s}Security/{%s}EncryptedKey" % (WSSE, XENC))
    target = key.find("{%s}ReferenceList/{%s}DataReference" % (XENC, XENC)).get("URI")[1:]
    data = [e for e in root.iter("{%s}EncryptedData" % XENC) if e.get("Id") == target][0]
    info = data.find("{%s}KeyInfo" % DS)
    if info is None:
        info = etree.Element("{%s}KeyInfo" % DS, nsmap={"ds": DS})
        data.find("{%s}EncryptionMethod" % XENC).addnext(info)
    key.getparent().remove(key)
    info.append(key)
    save(root, args[1])
    return 0


def key_into_security(args):
    root = load(args[0])
    data = next(root.iter("{%s}EncryptedData" % XENC))
    info = data.find("{%s}KeyInfo" % DS)
    key = info.find("{%s}EncryptedKey" % XENC)
    data.remove(info)
    header = root.find("{%s}Header" % root.nsmap.get(root.prefix))
    if header is None:
        header = etree.Element("{%s}Header" % etree.QName(root).namespace)
        root.insert(0, header)
    security = header.find("{%s}Security" % WSSE)
    if security is None:
        security = etree.SubElement(header, "{%s}Security" % WSSE, nsmap={"wsse": WSSE})
    security.insert(0, key)
    save(root, args[1])
    return 0


def main(argv):
    commands = {"sign": sign, "verify": verify, "key-into-data": key_into_data,
                "key-into-security": key_into_security}
    if len(argv) < 2 or argv[1] not in commands:
        print(__doc__)
        return 2
    return commands[argv[1]](argv[2:]) or 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
