package demo.viewer;

/** Entry point of the demo viewer: shows the map under resources/ on a canvas. */
public class ViewerMidlet {
    private final MapCanvas canvas = new MapCanvas("/resources/world.set");

    public void startApp() {
        canvas.show();
    }

    public void pauseApp() {
    }

    public void destroyApp(boolean unconditional) {
        canvas.release();
    }
}
