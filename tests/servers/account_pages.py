"""Account pages for the account web window tests, served by the local cloud
service next to its API (GET paths other than "/").

  /panel/        the account page: once the web channel client and "api" are
                 there it reads the machine id, the version and the stored
                 account through api and logs them; signIn() hands the test
                 account over. Links: another host (localhost), a pop-up, a
                 pop-up marked browser=default, a new tab.
  /other.html    a page of another host: logs at once, and again on probe(),
                 whether it can see qt, qt.webChannelTransport or QWebChannel.
  /popup.html    a pop-up page with a title; close() closes it.
The pages print what they learn with console.log, which the window logs.
"""

TEST_LOGIN = "alice"
TEST_TOKEN = "tok-SECRET-1"
TEST_SALT = "salt-SECRET-1"

ACCOUNT_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Account</title>
<script>
function bridgeState() {
  return "qt=" + (typeof qt) + " transport=" + (typeof qt !== "undefined" && !!qt.webChannelTransport)
      + " QWebChannel=" + (typeof QWebChannel);
}
function start() {
  if (typeof QWebChannel === "undefined" || typeof qt === "undefined" || !qt.webChannelTransport) {
    setTimeout(start, 50);
    return;
  }
  new QWebChannel(qt.webChannelTransport, function (channel) {
    window.api = channel.objects.api;
    api.invokeGetMachineId(function (id) {
      api.invokeGetVersion(function (version) {
        api.invokeGetUserName(function (name) {
          api.invokeGetUserHash(function (hash) {
            api.invokeGetUserSalt(function (salt) {
              console.log("account page ready: machine=" + id + " version=" + version + " user=" + name
                          + " token=" + (hash ? "set" : "empty") + " salt=" + (salt ? "set" : "empty")
                          + " cookie=" + document.cookie);
            });
          });
        });
      });
    });
  });
}
function signIn() {
  api.invokeApplyNewCredentials(%(login)s, %(token)s, %(salt)s);
}
function popup(address) {
  window.open(address, "_blank", "width=800,height=600");
}
start();
</script></head>
<body>
<h1>Account</h1>
<a id="other" href="https://localhost:%(port)d/other.html">Another host</a>
<a id="tab" href="https://127.0.0.1:%(port)d/popup.html?tab=1" target="_blank">New tab</a>
<button onclick="popup('https://127.0.0.1:%(port)d/popup.html')">Pop-up</button>
<button onclick="popup('https://127.0.0.1:%(port)d/popup.html?browser=default')">Outside</button>
</body></html>
"""

OTHER_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Other</title>
<script>
function bridgeState() {
  var transport = typeof qt !== "undefined" && !!qt.webChannelTransport;
  if (transport) {
    // What a hostile page would try: reach the account operations.
    try {
      qt.webChannelTransport.send(JSON.stringify({type: 6, id: 1, object: "api", method: "invokeApplyNewCredentials",
                                                  args: ["mallory", "tok-EVIL", "salt-EVIL"]}));
    } catch (e) {}
  }
  return "qt=" + (typeof qt) + " transport=" + transport + " QWebChannel=" + (typeof QWebChannel)
      + " api=" + (typeof api);
}
function probe() { console.log("other page probe: " + bridgeState()); }
console.log("other page early: " + bridgeState());
</script></head>
<body><h1>Other host</h1></body></html>
"""

POPUP_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Popup Page</title></head>
<body><h1>Pop-up</h1><button onclick="window.close()">Close</button></body></html>
"""


def _js(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def serve(handler):
    """Answers the GET of an account page; False for any other path."""
    path = handler.path.split("?", 1)[0].split("#", 1)[0]
    port = handler.server.port
    if path == "/panel/":
        body = ACCOUNT_PAGE % {"port": port, "login": _js(TEST_LOGIN), "token": _js(TEST_TOKEN),
                               "salt": _js(TEST_SALT)}
    elif path == "/other.html":
        body = OTHER_PAGE
    elif path == "/popup.html":
        body = POPUP_PAGE
    else:
        return False
    handler.send(200, body, "text/html; charset=utf-8")
    return True
