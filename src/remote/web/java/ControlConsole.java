import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;

/**
 * The client without a window: one command a line on standard input, the
 * server's reply on one line of standard output. For a terminal over ssh and
 * for scripts.
 *
 *   login PASSWORD              the reply is "sessid=ID" or "wrong_password_or_user_name"
 *   pan + | - | 0               pan right, left, home
 *   tilt + | - | 0              tilt up, down, home
 *   zoom + | - | 0              zoom in, out, home
 *   focus + | - | a | m         focus far, near, auto, manual
 *   rec start | stop
 *   status                      an empty control request: the status alone
 *   quit                        (or the end of input)
 *
 * Control replies are the status text, or "sess_expired" (a message goes to
 * standard error as well). A failed exchange prints "error " and the reason.
 *
 * Thread rule: the main thread only.
 */
final class ControlConsole {
    static final String EXPIRED_MESSAGE = "Your session has expired. Please log in again.";

    private ControlConsole() {}

    static int run(ControlClient client) throws IOException {
        PrintStream out = System.out;
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        for (String line; (line = in.readLine()) != null;) {
            line = line.trim();
            if (line.isEmpty()) {
                continue;
            }
            int blank = line.indexOf(' ');
            String command = blank < 0 ? line : line.substring(0, blank);
            String argument = blank < 0 ? "" : line.substring(blank + 1).trim();
            if (command.equals("quit")) {
                break;
            }
            try {
                String reply = exchange(client, command, argument);
                if (reply == null) {
                    out.println("error unknown command " + command);
                } else {
                    out.println(reply);
                    if (ControlClient.EXPIRED.equals(reply)) {
                        System.err.println(EXPIRED_MESSAGE);
                    }
                }
            } catch (IOException e) {
                out.println("error " + e.getMessage());
            }
            out.flush();
        }
        return 0;
    }

    /** The reply of one command; null when the command is not known. */
    private static String exchange(ControlClient client, String command, String argument) throws IOException {
        switch (command) {
            case "login":
                return client.login(argument);
            case "pan":
                return client.control(argument, "", "", "", "");
            case "tilt":
                return client.control("", argument, "", "", "");
            case "zoom":
                return client.control("", "", argument, "", "");
            case "focus":
                return client.control("", "", "", argument, "");
            case "rec":
                return client.control("", "", "", "", argument);
            case "status":
                return client.control("", "", "", "", "");
            default:
                return null;
        }
    }
}
