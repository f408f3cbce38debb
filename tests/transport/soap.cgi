#!/usr/bin/python3
# The SOAP endpoint of the transport tests, one behaviour per path:
#   /echo     answers with what it received: the SHA-256 and length of the body, the content
#             type, SOAPAction, the client certificate's subject and the user, if any, and the
#             Authorization value where the location passes it on
#   /fault11  a SOAP 1.1 Fault with status 500;  /fault12  a SOAP 1.2 Fault with status 500
#   /block    never answers: it waits on a FIFO that nobody writes
#   /big      answers with a body of 256 KB
import hashlib, os, sys

path = os.environ.get("PATH_INFO", "")
env11 = "http://schemas.xmlsoap.org/soap/envelope/"
env12 = "http://www.w3.org/2003/05/soap-envelope"

def answer(status, ctype, text):
    out = sys.stdout.buffer
    out.write(("Status: %s\r\nContent-Type: %s\r\n\r\n" % (status, ctype)).encode())
    out.write(text.encode())
    out.flush()

if path == "/block":
    open(os.path.join(os.path.dirname(os.environ["SCRIPT_FILENAME"]), "never.fifo")).read()
elif path == "/fault11":
    sys.stdin.buffer.read()
    answer("500 Internal Server Error", "text/xml; charset=utf-8",
           '<s:Envelope xmlns:s="%s"><s:Body><s:Fault><faultcode>s:Server</faultcode>'
           '<faultstring>Out of coffee</faultstring><faultactor>urn:kx:kitchen</faultactor>'
           '<detail><k:Pot xmlns:k="urn:kx">empty</k:Pot></detail></s:Fault></s:Body>'
           '</s:Envelope>' % env11)
elif path == "/fault12":
    sys.stdin.buffer.read()
    answer("500 Internal Server Error", "application/soap+xml; charset=utf-8",
           '<e:Envelope xmlns:e="%s" xmlns:k="urn:kx"><e:Body><e:Fault><e:Code>'
           '<e:Value>e:Sender</e:Value><e:Subcode><e:Value>k:NoCoffee</e:Value><e:Subcode>'
           '<e:Value>k:PotEmpty</e:Value></e:Subcode></e:Subcode></e:Code><e:Reason>'
           '<e:Text xml:lang="en">Out of coffee</e:Text></e:Reason><e:Node>urn:kx:node</e:Node>'
           '<e:Role>urn:kx:kitchen</e:Role><e:Detail><k:Pot>empty</k:Pot></e:Detail></e:Fault>'
           '</e:Body></e:Envelope>' % env12)
elif path == "/big":
    sys.stdin.buffer.read()
    answer("200 OK", "text/xml", "<big>" + "x" * (256 * 1024) + "</big>")
else:
    body = sys.stdin.buffer.read()
    fields = {
        "Sha256": hashlib.sha256(body).hexdigest(),
        "Length": str(len(body)),
        "ContentType": os.environ.get("CONTENT_TYPE", ""),
        "Action": os.environ.get("HTTP_SOAPACTION", ""),
        "Client": os.environ.get("SSL_CLIENT_S_DN_CN", ""),
        "User": os.environ.get("REMOTE_USER", ""),
        "Authorization": os.environ.get("HTTP_AUTHORIZATION", ""),
    }
    items = "".join("<k:%s>%s</k:%s>" % (k, v.replace("&", "&amp;").replace("<", "&lt;"), k)
                    for k, v in fields.items())
    answer("200 OK", "text/xml; charset=utf-8",
           '<s:Envelope xmlns:s="%s"><s:Body><k:Echo xmlns:k="urn:kx">%s</k:Echo></s:Body>'
           '</s:Envelope>' % (env11, items))
