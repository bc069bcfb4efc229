import java.net.MalformedURLException;
import javax.swing.JApplet;
import javax.swing.JLabel;
import javax.swing.SwingUtilities;

/**
 * The applet of java_index.html, for browsers that still run Java: it asks
 * for the password, logs in as "guest" and steers through the page's server.
 * Desktop and console use start in ControlMain instead, which never loads
 * this class, so the jar keeps running where the applet classes are gone.
 *
 * Thread rule: the browser calls init, start and destroy; the panel is built
 * on the Swing event thread.
 */
public class Control extends JApplet {
    private static final long serialVersionUID = 1L;

    private transient ControlPanel panel;

    @Override
    public void init() {
        try {
            SwingUtilities.invokeAndWait(this::build);
        } catch (Exception e) {
            throw new IllegalStateException("the applet could not be built", e);
        }
    }

    @Override
    public void start() {
        if (panel != null) {
            SwingUtilities.invokeLater(() -> panel.askAndLogin(false));
        }
    }

    @Override
    public void destroy() {
        if (panel != null) {
            panel.stop();
        }
    }

    private void build() {
        try {
            ControlClient client = new ControlClient(getCodeBase().toString());
            panel = new ControlPanel(client, ControlPanel.APPLET_EXPIRED_MESSAGE, false);
            getContentPane().add(panel);
        } catch (MalformedURLException e) {
            getContentPane().add(new JLabel(e.getMessage()));
        }
    }
}
