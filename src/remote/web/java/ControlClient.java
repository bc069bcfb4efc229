import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.InetSocketAddress;
import java.net.MalformedURLException;
import java.net.Socket;
import java.net.URL;
import java.nio.charset.StandardCharsets;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;

/**
 * The two exchanges with the Vistrelo web server: the login, which turns the
 * remote access password into a session id, and the control request, which
 * carries the commands and brings the status back.
 *
 * Requests are written by hand rather than with HttpURLConnection: the server
 * reads a request only up to its blank line and takes the form body from the
 * same bytes, so the header and the body must leave in one write. It also
 * answers one request per connection and ends text replies with a zero byte.
 *
 * Thread rule: one thread at a time per object (the panel's worker, or the
 * console's main thread). Lock rule: none.
 */
final class ControlClient {
    static final String USER = "guest";
    static final String REFUSED = "wrong_password_or_user_name";
    static final String EXPIRED = "sess_expired";
    static final String NOT_FOUND = "not found";

    /** Generous: a zoom command waits for the Dashboard on the server's side. */
    static final int TIMEOUT_MS = 15000;
    static final int DEFAULT_PORT = 9000;
    /** The server's own limit on a whole request; a reply is far shorter. */
    static final int MAX_REPLY_BYTES = 1 << 20;

    private final String host;
    private final int port;
    private final String basePath;
    private String sessionId = "";

    ControlClient(String address) throws MalformedURLException {
        URL url = new URL(address);
        if (!"http".equals(url.getProtocol())) {
            throw new MalformedURLException("only http:// addresses are served: " + address);
        }
        host = url.getHost();
        port = url.getPort() == -1 ? DEFAULT_PORT : url.getPort();
        String path = url.getPath();
        if (path.isEmpty()) {
            path = "/";
        } else if (!path.endsWith("/")) {
            path = path.substring(0, path.lastIndexOf('/') + 1);
        }
        basePath = path;
    }

    String address() {
        return "http://" + host + ":" + port + basePath;
    }

    boolean loggedIn() {
        return !sessionId.isEmpty();
    }

    void forgetSession() {
        sessionId = "";
    }

    /** The server's reply text: "sessid=..." on success, REFUSED otherwise. */
    String login(String password) throws IOException {
        String reply = post("login", "user=" + USER + "&password=" + md5Hex(password));
        String id = value("sessid", reply);
        sessionId = id == null ? "" : id;
        return reply;
    }

    /**
     * One control request; an empty value leaves that function alone. The
     * reply is the status text, or EXPIRED, after which the session is gone.
     */
    String control(String pan, String tilt, String zoom, String focus, String rec) throws IOException {
        String body = "pan=" + formValue(pan) + "&tilt=" + formValue(tilt) + "&zoom=" + formValue(zoom)
                + "&focus=" + formValue(focus) + "&rec=" + formValue(rec) + "&snap&sessid=" + sessionId;
        String reply = post("control", body);
        if (EXPIRED.equals(reply)) {
            forgetSession();
        }
        return reply;
    }

    /**
     * The value of key in a reply of key=value pairs joined by "&", for the
     * first piece whose name is exactly key; null when there is none.
     */
    static String value(String key, String reply) {
        for (String piece : reply.split("&")) {
            int equals = piece.indexOf('=');
            if (equals >= 0 && piece.substring(0, equals).equals(key)) {
                return piece.substring(equals + 1);
            }
        }
        return null;
    }

    /** The MD5 digest of the password's UTF-8 bytes, 32 lowercase hex digits. */
    static String md5Hex(String password) {
        try {
            byte[] digest = MessageDigest.getInstance("MD5").digest(password.getBytes(StandardCharsets.UTF_8));
            StringBuilder hex = new StringBuilder(32);
            for (byte b : digest) {
                hex.append(Character.forDigit((b >> 4) & 0xF, 16)).append(Character.forDigit(b & 0xF, 16));
            }
            return hex.toString();
        } catch (NoSuchAlgorithmException e) {
            throw new IllegalStateException("every Java runtime has MD5", e);
        }
    }

    /** The form encoding of our few command values: only "+" needs it. */
    private static String formValue(String value) {
        return value == null ? "" : value.replace("+", "%2B");
    }

    private String post(String what, String body) throws IOException {
        byte[] content = body.getBytes(StandardCharsets.US_ASCII);
        String head = "POST " + basePath + what + " HTTP/1.0\r\n"
                + "Host: " + host + ":" + port + "\r\n"
                + "Content-Type: application/x-www-form-urlencoded\r\n"
                + "Content-Length: " + content.length + "\r\n\r\n";
        byte[] request = new byte[head.length() + content.length];
        System.arraycopy(head.getBytes(StandardCharsets.US_ASCII), 0, request, 0, head.length());
        System.arraycopy(content, 0, request, head.length(), content.length);

        try (Socket socket = new Socket()) {
            socket.connect(new InetSocketAddress(host, port), TIMEOUT_MS);
            socket.setSoTimeout(TIMEOUT_MS);
            OutputStream out = socket.getOutputStream();
            out.write(request);
            out.flush();
            return replyBody(socket.getInputStream());
        }
    }

    /** Reads the reply to its end (the server closes) and returns its body as text. */
    private static String replyBody(InputStream in) throws IOException {
        ByteArrayOutputStream all = new ByteArrayOutputStream();
        byte[] block = new byte[4096];
        for (int n; (n = in.read(block)) > 0;) {
            all.write(block, 0, n);
            if (all.size() > MAX_REPLY_BYTES) {
                throw new IOException("the server's reply is too long");
            }
        }
        String text = new String(all.toByteArray(), StandardCharsets.ISO_8859_1);
        int end = text.indexOf("\r\n\r\n");
        if (!text.startsWith("HTTP/") || end < 0) {
            throw new IOException("the server's reply is not HTTP");
        }
        String bodyText = text.substring(end + 4);
        // Text replies carry a terminating zero byte inside their length.
        int zero = bodyText.indexOf('\0');
        if (zero >= 0) {
            bodyText = bodyText.substring(0, zero);
        }
        return bodyText.trim();
    }
}
