package demo.viewer;

/** Draws the tiles that the tile list names, scrolled by the keypad. */
public class MapCanvas {
    private final String tileList;
    private int left;
    private int top;

    public MapCanvas(String tileList) {
        this.tileList = tileList;
    }

    public void show() {
        left = 0;
        top = 0;
    }

    public void scroll(int dx, int dy) {
        left = Math.max(0, left + dx);
        top = Math.max(0, top + dy);
    }

    public void release() {
    }

    public String toString() {
        return tileList + " @ " + left + "," + top;
    }
}
