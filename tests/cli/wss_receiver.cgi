#!/usr/bin/python3
# A WS-Security receiver written with python-xmlsec, the peer of kxsoap send's tests (a CGI of
# the test's Apache). It verifies the request's signature with the client's certificate (the
# signature must cover the Body) and refuses anything else with a SOAP Fault (status 500); a
# verified request gets a response whose Body it signs with its own key, the certificate as a
# binary security token. The folder of the fixtures is KX_SEND_FIXTURES; one behaviour per path:
#   /signed     the signed response
#   /tampered   the signed response with its Body changed after signing
#   /encrypted  the signed response with the Body's content then encrypted for the client
#               (AES-128-GCM, the session key transported with RSA-OAEP; the EncryptedKey first
#               in the Security header)
#   /fields     no check: an unsigned response naming the request's SOAPAction and X-Kx-Test
#               header fields
import base64
import os
import sys

import xmlsec
from lxml import etree

SOAP11 = "http://schemas.xmlsoap.org/soap/envelope/"
DS = "http://www.w3.org/2000/09/xmldsig#"
XENC = "http://www.w3.org/2001/04/xmlenc#"
WSSE = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd"
WSU = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd"
X509V3 = ("http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0"
          "#X509v3")
BASE64 = ("http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0"
          "#Base64Binary")

fixtures = os.environ["KX_SEND_FIXTURES"]


def answer(status, text):
    out = sys.stdout.buffer
    out.write(("Status: %s\r\nContent-Type: text/xml; charset=utf-8\r\n\r\n" % status).encode())
    out.write(text)
    out.flush()


def fault(reason):
    envelope = etree.Element("{%s}Envelope" % SOAP11, nsmap={"s": SOAP11})
    body = etree.SubElement(envelope, "{%s}Body" % SOAP11)
    f = etree.SubElement(body, "{%s}Fault" % SOAP11)
    etree.SubElement(f, "faultcode").text = "s:Client"
    etree.SubElement(f, "faultstring").text = reason
    answer("500 Internal Server Error", etree.tostring(envelope))


def verify_request(data):
    """The request's envelope when its signature covers the Body and verifies with the
    client's certificate; raises otherwise."""
    parser = etree.XMLParser(resolve_entities=False, no_network=True)
    root = etree.fromstring(data, parser)
    namespace = etree.QName(root).namespace
    body = root.find("{%s}Body" % namespace)
    signature = root.find("{%s}Header/{%s}Security/{%s}Signature" % (namespace, WSSE, DS))
    if body is None or signature is None:
        raise ValueError("no signed Body")
    for element in root.iter():
        if isinstance(element.tag, str) and element.get("{%s}Id" % WSU):
            xmlsec.tree.add_ids(element, ["Id"])
    body_id = body.get("{%s}Id" % WSU)
    uris = [r.get("URI") for r in signature.iter("{%s}Reference" % DS)]
    if not body_id or "#" + body_id not in uris:
        raise ValueError("the signature does not cover the Body")
    ctx = xmlsec.SignatureContext()
    ctx.key = xmlsec.Key.from_file(os.path.join(fixtures, "client.pem"),
                                   xmlsec.constants.KeyDataFormatCertPem)
    ctx.register_id(body, "Id", WSU)
    ctx.verify(signature)
    return root


def signed_response():
    envelope = etree.Element("{%s}Envelope" % SOAP11, nsmap={"s": SOAP11, "wsu": WSU})
    header = etree.SubElement(envelope, "{%s}Header" % SOAP11)
    security = etree.SubElement(header, "{%s}Security" % WSSE, nsmap={"wsse": WSSE})
    body = etree.SubElement(envelope, "{%s}Body" % SOAP11)
    body.set("{%s}Id" % WSU, "Body-R")
    etree.SubElement(body, "{urn:kx:receiver}Answer", nsmap={"r": "urn:kx:receiver"}).text = (
        "request verified")

    with open(os.path.join(fixtures, "responder.pem"), "rb") as f:
        pem = f.read().decode()
    der = base64.b64decode("".join(l for l in pem.splitlines() if not l.startswith("-----")))
    token = etree.SubElement(security, "{%s}BinarySecurityToken" % WSSE)
    token.set("EncodingType", BASE64)
    token.set("ValueType", X509V3)
    token.set("{%s}Id" % WSU, "X509-R")
    token.text = base64.b64encode(der).decode()

    signature = xmlsec.template.create(envelope, xmlsec.constants.TransformExclC14N,
                                       xmlsec.constants.TransformRsaSha256, ns="ds")
    security.append(signature)
    reference = xmlsec.template.add_reference(signature, xmlsec.constants.TransformSha256,
                                              uri="#Body-R")
    xmlsec.template.add_transform(reference, xmlsec.constants.TransformExclC14N)
    key_info = xmlsec.template.ensure_key_info(signature)
    str_ = etree.SubElement(key_info, "{%s}SecurityTokenReference" % WSSE)
    etree.SubElement(str_, "{%s}Reference" % WSSE, URI="#X509-R", ValueType=X509V3)
    ctx = xmlsec.SignatureContext()
    ctx.key = xmlsec.Key.from_file(os.path.join(fixtures, "responder.key"),
                                   xmlsec.constants.KeyDataFormatPem)
    ctx.register_id(body, "Id", WSU)
    ctx.sign(signature)
    return envelope


def encrypt_for_client(envelope):
    body = envelope.find("{%s}Body" % SOAP11)
    target = body[0]
    template = xmlsec.template.encrypted_data_create(
        envelope, xmlsec.constants.TransformAes128Gcm, type=xmlsec.constants.TypeEncElement,
        ns="xenc", id="ED-R")
    xmlsec.template.encrypted_data_ensure_cipher_value(template)
    info = xmlsec.template.encrypted_data_ensure_key_info(template, ns="ds")
    key = xmlsec.template.add_encrypted_key(info, xmlsec.constants.TransformRsaOaep)
    xmlsec.template.encrypted_data_ensure_cipher_value(key)
    manager = xmlsec.KeysManager()
    manager.add_key(xmlsec.Key.from_file(os.path.join(fixtures, "client.pem"),
                                         xmlsec.constants.KeyDataFormatCertPem))
    ctx = xmlsec.EncryptionContext(manager)
    ctx.key = xmlsec.Key.generate(xmlsec.constants.KeyDataAes, 128,
                                  xmlsec.constants.KeyDataTypeSession)
    data = ctx.encrypt_xml(template, target)
    # The transported key goes to the top of the Security header, listing what it encrypts.
    key = next(data.iter("{%s}EncryptedKey" % XENC))
    key_info = key.getparent()
    references = etree.SubElement(key, "{%s}ReferenceList" % XENC)
    etree.SubElement(references, "{%s}DataReference" % XENC).set("URI", "#ED-R")
    key_info.getparent().remove(key_info)
    envelope.find("{%s}Header/{%s}Security" % (SOAP11, WSSE)).insert(0, key)


def main():
    path = os.environ.get("PATH_INFO", "")
    length = int(os.environ.get("CONTENT_LENGTH") or 0)
    data = sys.stdin.buffer.read(length) if length else sys.stdin.buffer.read()
    if path == "/fields":
        envelope = etree.Element("{%s}Envelope" % SOAP11, nsmap={"s": SOAP11})
        fields = etree.SubElement(etree.SubElement(envelope, "{%s}Body" % SOAP11),
                                  "{urn:kx:receiver}Fields", nsmap={"r": "urn:kx:receiver"})
        for name in ("HTTP_SOAPACTION", "HTTP_X_KX_TEST"):
            etree.SubElement(fields, "{urn:kx:receiver}" + name).text = os.environ.get(name, "")
        answer("200 OK", etree.tostring(envelope))
        return
    try:
        verify_request(data)
    except Exception as e:  # any refusal of the request is the client's fault
        fault("python-xmlsec refused the request: %s" % e)
        return
    envelope = signed_response()
    text = etree.tostring(envelope)
    if path == "/tampered":
        text = text.replace(b"request verified", b"request forged!!")
    elif path == "/encrypted":
        encrypt_for_client(envelope)
        text = etree.tostring(envelope)
    answer("200 OK", text)


main()
