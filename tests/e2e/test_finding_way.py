"""Finding one's way through a show, end to end: a picture by its number,
End, the mouse wheel, going back in a UTF-16 script, and the mark that
says where the show stands."""

import os
from xsession import FIXTURES, Player, SessionTest, wait_for


class FindingWayTest(SessionTest):
    folder_prefix = "vimbra-e2e-finding-"

    SCRIPT = "red.jpg, 30\nchime.wav\nnotes for the talk\ngreen.bmp, 30\nblue.gif, 30\nchecker.bmp, 30\ntiny.bmp, 30\n"

    def test_digits_then_return_end_and_the_wheel(self):
        player = self.play(self.script(self.SCRIPT))
        window = player.window_titled("red.jpg")
        steps = [
            (("4", "Return"), "checker.bmp"),
            (("Left",), "blue.gif"),        # back is the picture line before, though never shown
            (("End",), "tiny.bmp"),
            (("2", "Return"), "green.bmp"),
            (("9", "9", "Return"), "tiny.bmp"),  # past the last: the last
            (("Home",), "red.jpg"),
            (("3", "space", "Return"), "green.bmp"),  # another key forgets the number: Space steps on
        ]
        for keys, title in steps:
            player.press(window, *keys)
            player.window_titled(title)
        # The wheel: button 5 down, 4 up, 7 right, 6 left, a notch each.
        for button, title in (("5", "blue.gif"), ("5", "checker.bmp"), ("4", "blue.gif"), ("7", "checker.bmp"),
                              ("6", "blue.gif")):
            x, y, width, height = player.geometry(window)
            self.session.click(x + width // 2, y + height // 2, button)
            player.window_titled(title)
        player.press(window, "q")
        status, _, err = player.wait()
        self.assertEqual(status, 0)
        self.assertNotIn("vimbra:", err, "nothing to say of a file script")

    def test_back_home_and_going_to_a_picture_in_a_utf16_script(self):
        for encoding in ("utf-16-le", "utf-16-be"):
            path = os.path.join(self.folder, f"{encoding}.txt")
            with open(path, "wb") as out:
                out.write("\ufeff".encode(encoding) + self.SCRIPT.replace("\n", "\r\n").encode(encoding))
            player = self.play(path)
            window = player.window_titled("red.jpg")
            for keys, title in ((("space",), "green.bmp"), (("space",), "blue.gif"), (("Left",), "green.bmp"),
                                (("Home",), "red.jpg"), (("3", "Return"), "blue.gif"), (("End",), "tiny.bmp"),
                                (("BackSpace",), "checker.bmp")):
                player.press(window, *keys)
                player.window_titled(title)
            player.press(window, "q")
            self.assertEqual(player.wait()[0], 0, encoding)

    def test_a_piped_script_says_once_that_it_cannot_be_read_again(self):
        reader, writer = os.pipe()
        os.write(writer, b"red.jpg, 30\ngreen.bmp, 30\nblue.gif, 30\n")
        os.close(writer)
        player = Player(self.session, [f"/dev/fd/{reader}"], FIXTURES, pass_fds=(reader,))
        os.close(reader)
        self.addCleanup(player.close)
        window = player.window_titled("red.jpg")
        player.press(window, "space")
        player.window_titled("green.bmp")
        for keys in (("Left",), ("End",), ("1", "Return"), ("Home",)):
            player.press(window, *keys)
        player.press(window, "space")
        player.window_titled("blue.gif")
        player.press(window, "q")
        status, _, err = player.wait()
        self.assertEqual((status, err), (0, "vimbra: the script is read from a pipe, which cannot be read again: "
                                            "back, Home, End and going to a picture do nothing\n"))


    def test_the_mark_shows_where_the_show_stands_in_a_corner(self):
        player = self.play(self.script(self.SCRIPT), "--maximized")
        window = player.window_titled("red.jpg")
        x, y, width, height = player.geometry(window)

        def light_in_corner():
            shot = player.screenshot()
            return sum(1 for dx in range(10, 260, 2) for dy in range(height - 40, height - 10, 2)
                       if sum(shot.pixel(x + dx, y + dy)) > 600), shot

        self.assertEqual(light_in_corner()[0], 0, "no mark until asked for")
        player.press(window, "i")
        shot = wait_for_shot(lambda: light_in_corner(), lambda count: count > 20)
        self.keep(shot, "mark.png")
        player.press(window, "i")
        wait_for_shot(lambda: light_in_corner(), lambda count: count == 0)
        player.press(window, "q")
        self.assertEqual(player.wait()[0], 0)


def wait_for_shot(take, good):
    """The first screenshot whose measure is good, polling."""
    found = []

    def check():
        measure, shot = take()
        if good(measure):
            found.append(shot)
            return True
        return False
    wait_for("the mark to change", check)
    return found[0]
