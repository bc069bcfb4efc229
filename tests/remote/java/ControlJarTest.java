import java.io.BufferedReader;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.PrintStream;
import java.net.HttpURLConnection;
import java.net.URL;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Arrays;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

/**
 * Control.jar's console client against the real web server with a stand-in
 * Dashboard that prints every message reaching it.
 *
 * usage: ControlJarTest SERVER JAVA CONTROL_JAR
 */
public final class ControlJarTest {
    private static final long WAIT_SECONDS = 30;
    private static final String PASSWORD = "secret";  // the stand-in server's
    private static int failures = 0;

    private ControlJarTest() {}

    /** One child process, its output line by line with a time limit. */
    private static final class Child implements AutoCloseable {
        final Process process;
        final PrintStream in;
        final BlockingQueue<String> lines = new LinkedBlockingQueue<>();
        final String name;

        Child(String name, String... command) throws IOException {
            this.name = name;
            process = new ProcessBuilder(command).redirectError(ProcessBuilder.Redirect.INHERIT).start();
            in = new PrintStream(process.getOutputStream(), true, "UTF-8");
            Thread reader = new Thread(() -> {
                try (BufferedReader out = new BufferedReader(
                        new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8))) {
                    for (String line; (line = out.readLine()) != null;) {
                        lines.add(line);
                    }
                } catch (IOException e) {
                    lines.add("<read failed: " + e + ">");
                }
                lines.add("<end of output>");
            });
            reader.setDaemon(true);
            reader.start();
        }

        String next() throws InterruptedException {
            String line = lines.poll(WAIT_SECONDS, TimeUnit.SECONDS);
            return line == null ? "<nothing within " + WAIT_SECONDS + " s>" : line;
        }

        String say(String line) throws InterruptedException {
            in.println(line);
            return next();
        }

        @Override
        public void close() {
            in.close();
            boolean ended;
            try {
                ended = process.waitFor(WAIT_SECONDS, TimeUnit.SECONDS);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                ended = false;
            }
            if (!ended) {
                process.destroyForcibly();
                check(false, name + " ends at the end of its input");
            }
        }
    }

    private static void check(boolean ok, String what) {
        System.out.println((ok ? "ok   " : "FAIL ") + what);
        if (!ok) {
            failures++;
        }
    }

    private static void expect(String actual, String expected, String what) {
        check(expected.equals(actual), what + (expected.equals(actual) ? "" : ": got '" + actual + "', wanted '"
                + expected + "'"));
    }

    private static byte[] get(String address, String[] contentType) throws IOException {
        HttpURLConnection http = (HttpURLConnection) new URL(address).openConnection();
        http.setConnectTimeout((int) TimeUnit.SECONDS.toMillis(WAIT_SECONDS));
        http.setReadTimeout((int) TimeUnit.SECONDS.toMillis(WAIT_SECONDS));
        contentType[0] = http.getContentType();
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        try (InputStream body = http.getInputStream()) {
            byte[] block = new byte[4096];
            for (int n; (n = body.read(block)) > 0;) {
                bytes.write(block, 0, n);
            }
        }
        return bytes.toByteArray();
    }

    public static void main(String[] args) throws Exception {
        String serverPath = args[0], javaPath = args[1], jarPath = args[2];
        try (Child server = new Child("the server", serverPath)) {
            String first = server.next();
            check(first.startsWith("port "), "the server listens: " + first);
            if (!first.startsWith("port ")) {
                System.exit(1);
            }
            String base = "http://127.0.0.1:" + first.substring(5) + "/";

            String[] type = new String[1];
            byte[] served = get(base + "Control.jar", type);
            check(Arrays.equals(served, Files.readAllBytes(Paths.get(jarPath))),
                    "Control.jar is served as built (" + served.length + " bytes)");
            expect(type[0], "application/java-archive", "Control.jar's content type");
            String page = new String(get(base + "java_index.html", type), StandardCharsets.UTF_8);
            check(page.contains("code=\"Control.class\" archive=\"Control.jar\" width=\"202\" height=\"130\""),
                    "java_index.html embeds the applet");
            expect(type[0], "text/html", "java_index.html's content type");

            try (Child client = new Child("the client", javaPath, "-jar", jarPath, "--console", base)) {
                expect(client.say("zoom +"), "sess_expired", "a command before any login");
                expect(client.say("login " + PASSWORD.toUpperCase()), "wrong_password_or_user_name",
                        "a wrong password is refused");
                String login = client.say("login " + PASSWORD);
                check(login.matches("sessid=[0-9a-f]+"), "the right password gives a session: " + login);

                expect(client.say("zoom +"), "pantilt=disabled&zoom=digital:100&focus=disabled&rec=disabled"
                        + "&snap=enabled", "zoom in answers the status");
                expect(server.next(), "dash 0x501 4 2", "zoom in reaches the Dashboard");
                expect(client.say("pan -"), "pantilt=disabled&zoom=digital:100&focus=disabled&rec=disabled"
                        + "&snap=enabled", "pan left answers the status");
                expect(server.next(), "dash 0x506 0 0", "pan left reaches the Dashboard");

                expect(server.say("status 1 1 150 2 2 1"), "ok status", "the Dashboard's status changes");
                expect(client.say("status"), "pantilt=enabled&zoom=digital:150&focus=manual&rec=stopped"
                        + "&snap=enabled", "the changed status is read back");
                client.say("focus +");
                expect(server.next(), "dash 0x501 1 8", "focus far is pressed");
                expect(server.next(), "dash 0x501 2 8", "and released");
                client.say("rec start");
                expect(server.next(), "dash 0x502 0 10", "recording starts");

                expect(server.say("password changed"), "ok password", "the password changes");
                expect(client.say("zoom -"), "sess_expired", "the session has expired");
                expect(client.say("status"), "sess_expired", "and stays expired");
                check(client.say("login changed").startsWith("sessid="), "a new login with the new password");
                client.say("zoom 0");
                // Nothing of the expired requests reached the Dashboard.
                expect(server.next(), "dash 0x501 4 3", "zoom home is the next message");
                expect(client.say("quit"), "<end of output>", "quit ends the client");
            }
            server.in.println("quit");
        }
        System.out.println(failures == 0 ? "passed" : failures + " checks failed");
        System.exit(failures == 0 ? 0 : 1);
    }

}
