import java.awt.BorderLayout;
import java.awt.Color;
import java.awt.Font;
import java.awt.GridLayout;
import java.awt.Insets;
import java.io.IOException;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import javax.swing.BorderFactory;
import javax.swing.JButton;
import javax.swing.JLabel;
import javax.swing.JOptionPane;
import javax.swing.JPanel;
import javax.swing.JPasswordField;
import javax.swing.SwingUtilities;

/**
 * The remote's controls: a pan/tilt pad, zoom, focus and record buttons and
 * two status lines, as the applet and the desktop window both show them.
 * Buttons are enabled by the last status reply, as the web panel does it.
 *
 * Thread rule: built and used on the Swing event thread; every exchange with
 * the server runs on one worker thread, in order, and its result comes back
 * to the event thread. Lock rule: none (state is event-thread only).
 */
final class ControlPanel extends JPanel {
    private static final long serialVersionUID = 1L;

    static final String APPLET_EXPIRED_MESSAGE = "Your session has expired. Please refresh the page to log in.";
    static final String LOGIN_QUESTION = "Please enter your Remote Access password...";
    static final String LOGIN_FAILED = "Failed to login";
    private static final String NOT_LOGGED_IN = "not logged in";
    private static final String DISABLED = "disabled";
    private static final Color OFF = new Color(0xDB, 0xDB, 0xDB);
    private static final Color REC = new Color(0xFF, 0x33, 0x00);
    private static final Color BACKGROUND = new Color(0x30, 0x30, 0x30);

    private final transient ControlClient client;
    private final String expiredMessage;
    private final transient ExecutorService worker = Executors.newSingleThreadExecutor(runnable -> {
        Thread thread = new Thread(runnable, "Vistrelo remote");
        thread.setDaemon(true);
        return thread;
    });

    private final JLabel upper = new JLabel(NOT_LOGGED_IN);
    private final JLabel lower = new JLabel(" ");
    private final JButton[] panTilt = {button("\u25B2", "Tilt Up"), button("\u25C0", "Pan Left"),
        button("\u25CF", "Home"), button("\u25B6", "Pan Right"), button("\u25BC", "Tilt Down")};
    private final JButton[] zooms = {button("+", "Zoom In"), button("\u2212", "Zoom Out"),
        button("1\u00D7", "Zoom Home")};
    private final JButton focusFar = button("Far", "Focus In");
    private final JButton focusNear = button("Near", "Focus Out");
    private final JButton focusType = button("AF", "Change Focus Type");
    private final JButton rec = button("Rec", "Start Recording");
    private final JButton login = button("Log in", "Log in again");

    private String zoom = DISABLED;
    private String pantilt = DISABLED;
    private String focus = DISABLED;
    private String recording = DISABLED;
    private String snap = DISABLED;

    /** offerLogin: show a "Log in" button after a refused login or an expired session. */
    ControlPanel(ControlClient client, String expiredMessage, boolean offerLogin) {
        super(new BorderLayout(2, 2));
        this.client = client;
        this.expiredMessage = expiredMessage;
        setBackground(BACKGROUND);
        setBorder(BorderFactory.createEmptyBorder(2, 2, 2, 2));

        JPanel lines = new JPanel(new GridLayout(2, 1));
        lines.setOpaque(false);
        for (JLabel line : new JLabel[] {upper, lower}) {
            line.setFont(line.getFont().deriveFont(Font.BOLD, 10f));
            line.setBorder(BorderFactory.createLineBorder(OFF));
            lines.add(line);
        }
        add(lines, BorderLayout.NORTH);

        JPanel pad = new JPanel(new GridLayout(3, 3, 1, 1));
        pad.setOpaque(false);
        JButton[] cells = {null, panTilt[0], null, panTilt[1], panTilt[2], panTilt[3], null, panTilt[4], null};
        for (JButton cell : cells) {
            pad.add(cell == null ? new JLabel() : cell);
        }
        add(pad, BorderLayout.WEST);

        JPanel right = new JPanel(new GridLayout(3, 2, 1, 1));
        right.setOpaque(false);
        right.add(zooms[0]);
        right.add(focusFar);
        right.add(zooms[1]);
        right.add(focusNear);
        right.add(zooms[2]);
        right.add(focusType);
        add(right, BorderLayout.CENTER);

        JPanel bottom = new JPanel(new GridLayout(1, 2, 1, 1));
        bottom.setOpaque(false);
        bottom.add(rec);
        if (offerLogin) {
            bottom.add(login);
        }
        add(bottom, BorderLayout.SOUTH);

        panTilt[0].addActionListener(e -> send("", "+", "", "", ""));
        panTilt[1].addActionListener(e -> send("-", "", "", "", ""));
        panTilt[2].addActionListener(e -> send("0", "0", "", "", ""));
        panTilt[3].addActionListener(e -> send("+", "", "", "", ""));
        panTilt[4].addActionListener(e -> send("", "-", "", "", ""));
        zooms[0].addActionListener(e -> send("", "", "+", "", ""));
        zooms[1].addActionListener(e -> send("", "", "-", "", ""));
        zooms[2].addActionListener(e -> send("", "", "0", "", ""));
        focusFar.addActionListener(e -> send("", "", "", "+", ""));
        focusNear.addActionListener(e -> send("", "", "", "-", ""));
        focusType.addActionListener(e -> send("", "", "", "manual".equals(focus) ? "a" : "m", ""));
        rec.addActionListener(e -> send("", "", "", "", "stopped".equals(recording) ? "start" : "stop"));
        login.addActionListener(e -> askAndLogin(false));
        showStatus();
    }

    /** Asks for the password and logs in; the first status follows at once. */
    void askAndLogin(boolean failedBefore) {
        JPasswordField field = new JPasswordField(16);
        Object[] message = failedBefore ? new Object[] {red(LOGIN_FAILED), LOGIN_QUESTION, field}
                                        : new Object[] {LOGIN_QUESTION, field};
        int answer = JOptionPane.showConfirmDialog(this, message, "Vistrelo", JOptionPane.OK_CANCEL_OPTION,
                JOptionPane.QUESTION_MESSAGE);
        if (answer != JOptionPane.OK_OPTION) {
            return;
        }
        String password = new String(field.getPassword());
        run(() -> {
            String reply = client.login(password);
            if (!client.loggedIn()) {
                return reply;
            }
            return client.control("", "", "", "", "");
        });
    }

    void stop() {
        worker.shutdownNow();
    }

    private void send(String pan, String tilt, String zoomValue, String focusValue, String recValue) {
        if (!client.loggedIn()) {
            return;
        }
        run(() -> client.control(pan, tilt, zoomValue, focusValue, recValue));
    }

    private interface Exchange {
        String call() throws IOException;
    }

    private void run(Exchange exchange) {
        worker.execute(() -> {
            String reply;
            try {
                reply = exchange.call();
            } catch (IOException e) {
                String why = e.getMessage() == null ? e.toString() : e.getMessage();
                SwingUtilities.invokeLater(() -> upper.setText("no connection: " + why));
                return;
            }
            SwingUtilities.invokeLater(() -> onReply(reply));
        });
    }

    private void onReply(String reply) {
        if (ControlClient.REFUSED.equals(reply) || ControlClient.NOT_FOUND.equals(reply)) {
            showStatus();
            askAndLogin(true);
        } else if (ControlClient.EXPIRED.equals(reply)) {
            showStatus();
            JOptionPane.showMessageDialog(this, expiredMessage, "Vistrelo", JOptionPane.INFORMATION_MESSAGE);
        } else if (ControlClient.value("pantilt", reply) != null) {
            pantilt = orDisabled(ControlClient.value("pantilt", reply));
            zoom = orDisabled(ControlClient.value("zoom", reply));
            focus = orDisabled(ControlClient.value("focus", reply));
            recording = orDisabled(ControlClient.value("rec", reply));
            snap = orDisabled(ControlClient.value("snap", reply));
            showStatus();
        }
    }

    private void showStatus() {
        boolean in = client.loggedIn();
        login.setVisible(!in);
        if (!in) {
            upper.setText(red(NOT_LOGGED_IN));
            lower.setText(red(NOT_LOGGED_IN));
        } else {
            StringBuilder top = new StringBuilder("<html>");
            if ("started".equals(recording)) {
                top.append("<b><font color=#FF3300>[REC]</font></b> ");
            }
            if (zoom.startsWith("digital")) {
                top.append("<font color=white>Zoom: ").append(zoom.substring(zoom.indexOf(':') + 1)).append("%</font>");
            } else if (zoom.equals("optical")) {
                top.append("<font color=white>Zoom: </font><font color=yellow>optical</font>");
            } else {
                top.append("<font color=#DBDBDB>Zoom</font>");
            }
            upper.setText(top.append("</html>").toString());
            lower.setText("<html>" + word("zoom", zoom) + " " + word("p/t", pantilt) + " " + word("foc", focus)
                    + " " + word("rec", recording) + " " + word("snap", snap) + "</html>");
        }
        boolean moves = in && !DISABLED.equals(pantilt);
        for (JButton b : panTilt) {
            b.setEnabled(moves);
        }
        for (JButton b : zooms) {
            b.setEnabled(in && !DISABLED.equals(zoom));
        }
        focusFar.setEnabled(in && "manual".equals(focus));
        focusNear.setEnabled(in && "manual".equals(focus));
        focusType.setEnabled(in && ("manual".equals(focus) || "auto".equals(focus)));
        focusType.setText("manual".equals(focus) ? "MF" : "AF");
        rec.setEnabled(in && ("started".equals(recording) || "stopped".equals(recording)));
        rec.setForeground("started".equals(recording) ? REC : null);
        rec.setToolTipText("started".equals(recording) ? "Stop Recording" : "Start Recording");
    }

    private static String word(String name, String state) {
        String color = DISABLED.equals(state) ? "#DBDBDB" : "#66FF66";
        return "<font color=" + color + ">" + name + "</font>";
    }

    private static String red(String text) {
        return "<html><font color=red>" + text + "</font></html>";
    }

    private static String orDisabled(String value) {
        return value == null ? DISABLED : value;
    }

    private static JButton button(String text, String tip) {
        JButton b = new JButton(text);
        b.setToolTipText(tip);
        b.setMargin(new Insets(0, 2, 0, 2));
        b.setFont(b.getFont().deriveFont(10f));
        b.setFocusable(false);
        return b;
    }
}
