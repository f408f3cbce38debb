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
  zeep_peer.py xmlsec-encrypt IN OUT CERT METHOD
      Encrypts the Body's first element of IN with python-xmlsec: METHOD (the URI's name after '#', e.g.
      aes128-gcm) with a new session key, transported with rsa-oaep-mgf1p to CERT; the
      EncryptedKey, with a ReferenceList, goes to the top of the Security header.
  zeep_peer.py xmlsec-decrypt IN OUT KEY
      Decrypts the EncryptedData that the Security header's EncryptedKey lists with python-xmlsec
      and the private key KEY (PEM); OUT is the decrypted envelope.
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


def xmlsec_encrypt(args):
    import xmlsec
    src, out, cert, method = args
    methods = {"aes128-cbc": (xmlsec.constants.TransformAes128Cbc, 128),
               "aes256-cbc": (xmlsec.constants.TransformAes256Cbc, 256),
               "aes128-gcm": (xmlsec.constants.TransformAes128Gcm, 128),
               "aes192-gcm": (xmlsec.constants.TransformAes192Gcm, 192),
               "aes256-gcm": (xmlsec.constants.TransformAes256Gcm, 256)}
    transform, bits = methods[method]
    root = load(src)
    # The Body's first element, as an element: python-xmlsec cannot return the result of content
    # encryption when the content starts with text.
    body = root.find("{%s}Body" % etree.QName(root).namespace)
    target = next(child for child in body if isinstance(child.tag, str))
    template = xmlsec.template.encrypted_data_create(root, transform, type=xmlsec.constants.TypeEncElement,
                                                     ns="xenc", id="ED-1")
    xmlsec.template.encrypted_data_ensure_cipher_value(template)
    info = xmlsec.template.encrypted_data_ensure_key_info(template, ns="ds")
    key = xmlsec.template.add_encrypted_key(info, xmlsec.constants.TransformRsaOaep)
    xmlsec.template.encrypted_data_ensure_cipher_value(key)
    manager = xmlsec.KeysManager()
    manager.add_key(xmlsec.Key.from_file(cert, xmlsec.constants.KeyDataFormatCertPem, None))
    ctx = xmlsec.EncryptionContext(manager)
    ctx.key = xmlsec.Key.generate(xmlsec.constants.KeyDataAes, bits, xmlsec.constants.KeyDataTypeSession)
    ctx.encrypt_xml(template, target)
    data = next(root.iter("{%s}EncryptedData" % XENC))
    key = next(data.iter("{%s}EncryptedKey" % XENC))
    references = etree.SubElement(key, "{%s}ReferenceList" % XENC)
    etree.SubElement(references, "{%s}DataReference" % XENC).set("URI", "#" + data.get("Id"))
    save(root, out)
    return key_into_security([out, out])


def xmlsec_decrypt(args):
    import xmlsec
    src, out, private_key = args
    key_into_data([src, out])
    root = load(out)
    manager = xmlsec.KeysManager()
    manager.add_key(xmlsec.Key.from_file(private_key, xmlsec.constants.KeyDataFormatPem, None))
    ctx = xmlsec.EncryptionContext(manager)
    ctx.decrypt(next(root.iter("{%s}EncryptedData" % XENC)))
    save(root, out)
    return 0


def main(argv):
    commands = {"sign": sign, "verify": verify, "key-into-data": key_into_data,
                "key-into-security": key_into_security, "xmlsec-encrypt": xmlsec_encrypt,
                "xmlsec-decrypt": xmlsec_decrypt}
    if len(argv) < 2 or argv[1] not in commands:
        print(__doc__)
        return 2
    return commands[argv[1]](argv[2:]) or 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
