import java.awt.GraphicsEnvironment;
import java.io.IOException;
import java.net.MalformedURLException;
import javax.swing.JFrame;
import javax.swing.SwingUtilities;
import javax.swing.WindowConstants;

/**
 * java -jar Control.jar [--console] [http://HOST:PORT/]
 *
 * Without --console a small window with the remote's controls; with it (or
 * where there is no display) the line-by-line client of ControlConsole.
 */
final class ControlMain {
    static final String DEFAULT_ADDRESS = "http://localhost:9000/";
    static final String DESKTOP_EXPIRED_MESSAGE = "Your session has expired. Please log in again.";
    static final String USAGE = "usage: java -jar Control.jar [--console] [http://HOST:PORT/]\n"
            + "  Steers a Vistrelo camera through its web server (default " + DEFAULT_ADDRESS + ").\n"
            + "  --console  read commands from standard input instead of showing a window\n";
    private static final int EXIT_USAGE = 2;

    private ControlMain() {}

    public static void main(String[] args) throws IOException {
        boolean console = false;
        String address = DEFAULT_ADDRESS;
        for (String arg : args) {
            if (arg.equals("--console")) {
                console = true;
            } else if (arg.equals("--help") || arg.equals("-h")) {
                System.out.print(USAGE);
                return;
            } else if (arg.startsWith("-")) {
                System.err.print("Control.jar: unknown option " + arg + "\n" + USAGE);
                System.exit(EXIT_USAGE);
            } else {
                address = arg;
            }
        }
        ControlClient client;
        try {
            client = new ControlClient(address);
        } catch (MalformedURLException e) {
            System.err.println("Control.jar: " + e.getMessage());
            System.exit(EXIT_USAGE);
            return;
        }
        if (console || GraphicsEnvironment.isHeadless()) {
            System.exit(ControlConsole.run(client));
        }
        SwingUtilities.invokeLater(() -> showWindow(client));
    }

    private static void showWindow(ControlClient client) {
        JFrame frame = new JFrame("Vistrelo - " + client.address());
        ControlPanel panel = new ControlPanel(client, DESKTOP_EXPIRED_MESSAGE, true);
        frame.setDefaultCloseOperation(WindowConstants.EXIT_ON_CLOSE);
        frame.getContentPane().add(panel);
        frame.pack();
        frame.setLocationByPlatform(true);
        frame.setVisible(true);
        panel.askAndLogin(false);
    }
}
