#!/usr/bin/python3
"""The user CGI served by lighttpd and driven by headless Chromium through
the sample site: a new user's walk over the main pages, with the mail
they make reaching the services, and probes of what must stay text and
what must change nothing."""
import os
import poplib
import stat
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cgisite  # noqa: E402
from cgisite import DOMAIN, LISTS_KEY, wait_for  # noqa: E402

cgisite.skip_without_peers()
try:
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    print("SKIP: python3-selenium is not installed")
    sys.exit(77)

CGI = "cgi-bin/zovuser.cgi/sample/"
PROBE = "<img src=x onerror=window.__p=1>"


class SiteCase(unittest.TestCase):
    def setUp(self):
        self.root = cgisite.Root(os.environ["ZOV_TEST_DIR"])
        self.addCleanup(self.root.close)
        self.root.configure()
        self.root.install_site()
        self.base = self.root.start_lighttpd()
        profile = os.path.join(self.root.path, "browser")
        os.makedirs(profile)
        self.driver = cgisite.browser(profile)
        self.addCleanup(self.driver.quit)
        self.screens = os.path.join(os.environ["ZOV_TEST_DIR"], "screens")

    # Pages.
    def open(self, path=""):
        self.driver.get(self.base + path)

    def heading(self):
        return self.driver.find_element(By.TAG_NAME, "h1").text

    def text(self):
        return self.driver.find_element(By.TAG_NAME, "body").text

    def error(self):
        found = self.driver.find_elements(By.CSS_SELECTOR, "p.error")
        return found[0].text if found else None

    def form(self, mode):
        return self.driver.find_element(By.XPATH, "//form[.//input[@name='mode' and @value='%s']]" % mode)

    def fill(self, form, **fields):
        for name, value in fields.items():
            element = form.find_element(By.NAME, name)
            if element.get_attribute("type") == "checkbox":
                if element.is_selected() != value:
                    element.click()
            else:
                element.clear()
                element.send_keys(value)

    def navigate(self, element, heading):
        """Clicks `element` and waits for the next page, whose window no
        longer holds the mark set here; its heading must be `heading`."""
        self.driver.execute_script("window.__zovPage = 1;")
        element.click()
        WebDriverWait(self.driver, 60).until(lambda d: d.execute_script(
            "return window.__zovPage === undefined && document.readyState === 'complete';"))
        self.assertEqual(self.heading(), heading, self.text())

    def submit(self, form, heading):
        self.navigate(form.find_element(By.CSS_SELECTOR, "input[type=submit]"), heading)

    def follow(self, link_text, heading):
        self.navigate(self.driver.find_element(By.LINK_TEXT, link_text), heading)

    def shot(self, name):
        self.driver.save_screenshot(os.path.join(self.screens, "cgi-%s.png" % name))

    def probe_ran(self):
        return self.driver.execute_script("return typeof window.__p") != "undefined"

    def sign_up(self, user, password, fullname="", heading="Welcome"):
        self.open()
        form = self.form("A")
        self.fill(form, id=user, fullname=fullname, newpass=password)
        self.submit(form, heading)

    def query(self, user, heading):
        self.open()
        form = self.form("Q")
        self.fill(form, id=user)
        self.submit(form, heading)

    def forward(self, user, password, address, keep_copy):
        self.open()
        form = self.form("F")
        self.fill(form, id=user, oldpass=password, forward=address, discard=keep_copy)
        self.submit(form, "Forwarding saved")

    def site_log(self, action):
        with open(os.path.join(self.root.path, "etc/zov/cgi/sample/user%s.log" % action)) as f:
            return f.read()


class WalkTest(SiteCase):
    def test_new_user_walks_the_main_pages(self):
        r = self.root
        # Sign up, the name free before and taken after.
        self.open()
        self.shot("index")
        self.query("ann", "Name free")
        self.shot("ng_query")
        self.sign_up("ann", "Ann-pw-1", fullname="Ann Example")
        self.shot("ok_join")
        self.query("ANN", "Name taken")
        self.assertIn("Ann Example", r.net("user", "info", "ann").stdout.decode())
        apop = os.path.join(r.inbox("ann"), "apop.dat")
        self.assertEqual(stat.S_IMODE(os.stat(apop).st_mode), 0o600)
        self.assertRegex(self.site_log("add"), r"^\[[^\]]+\], ann\n$")

        # POP3 with the new account: USER/PASS, then APOP by its mail password.
        r.start_pop3()
        pop = poplib.POP3("127.0.0.1", r.pop3_port, timeout=60)
        pop.user("ann")
        pop.pass_("Ann-pw-1")
        self.assertEqual(pop.stat(), (0, 0))
        pop.quit()
        pop = poplib.POP3("127.0.0.1", r.pop3_port, timeout=60)
        pop.apop("ann", "Ann-pw-1")
        pop.quit()

        # Password change: the old one no longer logs on.
        self.open(CGI + "?mode=PV")
        self.shot("vi_pass")
        form = self.form("P")
        self.fill(form, id="ann", oldpass="Ann-pw-1", newpass="Ann-pw-2", renewpass="Ann-pw-2")
        self.submit(form, "Password changed")
        self.shot("ok_pass")
        self.assertFalse(r.logon("ann", "Ann-pw-1"))
        self.assertTrue(r.logon("ann", "Ann-pw-2"))
        self.assertRegex(self.site_log("psw"), r"^\[[^\]]+\], ann\n$")

        # Forwarding to a second account, without and with the local copy.
        self.sign_up("bob", "Bob-pw-1")
        r.start_agent()
        control = os.path.join(r.inbox("ann"), "nqt.ctl")
        for keep_copy, ann_count, bob_count in ((False, 0, 1), (True, 1, 2)):
            self.forward("ann", "Ann-pw-2", "bob@" + DOMAIN, keep_copy)
            with open(control) as f:
                self.assertIn("Discard=%s" % ("no" if keep_copy else "yes"), f.read())
            r.queue_message("carol@remote.example", ["ann@" + DOMAIN], "forwarded %s" % keep_copy)
            wait_for(lambda: len(r.messages("bob")) == bob_count and r.settled(), what="the forward")
            self.assertEqual(len(r.messages("ann")), ann_count)
        self.shot("ok_forward")
        self.forward("ann", "Ann-pw-2", "", False)
        self.assertFalse(os.path.exists(control))

        # A list: created, set, members added, then found through the list of lists.
        self.open()
        form = self.form("LA")
        self.fill(form, mlname="staff", mlpass="List-pw-1")
        self.submit(form, "List settings")
        form = self.form("LS")
        self.fill(form, mlpass="List-pw-1", mltitle="[staff]", mlmember="ann@%s\nbob@%s\n" % (DOMAIN, DOMAIN))
        form.find_element(By.CSS_SELECTOR, "input[name=mlwhocanpost][value='1']").click()
        self.submit(form, "List settings")
        self.assertIsNone(self.error() or None)
        members = self.driver.find_element(By.CSS_SELECTOR, "div.members").text.split("\n")
        self.assertEqual(members, ["ann@" + DOMAIN, "bob@" + DOMAIN])
        self.shot("ml-setup")
        self.assertEqual(r.keys(LISTS_KEY + "\\staff\\Members"), ["ann@" + DOMAIN, "bob@" + DOMAIN])
        self.assertEqual(r.value(LISTS_KEY + "\\staff", "WhoCanSend"), "1")
        self.open()
        self.follow("Lists and their settings", "Mailing lists")
        self.shot("ml-join")
        self.follow("staff", "List settings")
        self.assertEqual(self.driver.find_element(By.NAME, "mltitle").get_attribute("value"), "[staff]")
        self.assertTrue(self.driver.find_element(By.CSS_SELECTOR, "input[name=mlwhocanpost][value='1']")
                        .is_selected())
        self.assertEqual(self.driver.find_element(By.CSS_SELECTOR, "div.members").text, "")

        # A member's post reaches both members.
        r.queue_message("ann@" + DOMAIN, ["staff@" + DOMAIN], "to the list")
        wait_for(lambda: len(r.messages("ann")) == 2 and len(r.messages("bob")) == 3 and r.settled(),
                 what="the list post")

        # Leave with the mailbox.
        self.open(CGI + "?mode=DV")
        self.shot("vi_leave")
        form = self.form("D")
        self.fill(form, id="bob", oldpass="Bob-pw-1", box=True)
        self.submit(form, "Account removed")
        self.shot("ok_leave")
        self.assertNotEqual(r.net("user", "info", "bob", check=False).returncode, 0)
        self.assertFalse(os.path.exists(r.inbox("bob")))
        self.assertRegex(self.site_log("del"), r"^\[[^\]]+\], bob\n$")

        # The list deleted through the list of lists.
        self.open()
        self.follow("Delete a list", "Delete a mailing list")
        self.shot("ml-leave")
        self.follow("staff", "Delete a mailing list")
        form = self.form("LD")
        self.assertEqual(form.find_element(By.NAME, "mlname").get_attribute("value"), "staff")
        self.fill(form, mlpass="List-pw-1")
        self.submit(form, "List deleted")
        self.shot("ml-ok_leave")
        self.assertEqual(r.keys(LISTS_KEY), [])


class ProbeTest(SiteCase):
    def setUp(self):
        super().setUp()
        r = self.root
        r.net("user", "add", "ann", "--home", r.home("ann"), password="Ann-pw-1")
        r.net("group", "addmember", "NQTUsers", "ann")

    def test_markup_in_values_stays_text(self):
        r = self.root
        self.sign_up("carl", "Carl-pw-1", fullname=PROBE)
        self.assertIn(PROBE, self.text())
        self.assertFalse(self.probe_ran())

        # Refused as a list name, shown as typed.
        self.open()
        form = self.form("LA")
        self.fill(form, mlname=PROBE, mlpass="List-pw-1")
        self.submit(form, "List not created")
        self.assertIn(PROBE, self.text())
        self.assertFalse(self.probe_ran())
        self.assertEqual(r.keys(LISTS_KEY), [])

        # A member of that form is stored, and listed as text.
        self.open()
        form = self.form("LA")
        self.fill(form, mlname="team", mlpass="List-pw-1")
        self.submit(form, "List settings")
        form = self.form("LS")
        self.fill(form, mlpass="List-pw-1", mlmember=PROBE)
        self.submit(form, "List settings")
        self.assertEqual(self.driver.find_element(By.CSS_SELECTOR, "div.members").text, PROBE)
        self.assertFalse(self.probe_ran())
        self.assertEqual(r.keys(LISTS_KEY + "\\team\\Members"), [PROBE])

        # A list key of that name, made by an administrator, in the list of lists.
        r.reg("mkkey", LISTS_KEY + "\\" + PROBE)
        self.open(CGI + "?mode=LL&next=LS")
        self.assertIn(PROBE, self.text())
        self.assertFalse(self.probe_ran())
        self.follow(PROBE, "List settings")
        self.assertFalse(self.probe_ran())

    def test_refusals_change_nothing(self):
        r = self.root
        # A foreign home directory in the sign-up form is ignored.
        victim = r.home("victim")
        os.makedirs(os.path.join(victim, "INETMAIL", "INBOX"))
        with open(os.path.join(victim, "INETMAIL", "INBOX", "keep.MSG"), "w") as f:
            f.write("victim's mail\r\n")
        victim_tree = r.tree(victim)
        self.open()
        form = self.form("A")
        self.driver.execute_script("var i = document.createElement('input'); i.type = 'hidden';"
                                   "i.name = 'homedir'; i.value = arguments[1]; arguments[0].appendChild(i);",
                                   form, victim)
        self.fill(form, id="dave", newpass="Dave-pw-1")
        self.submit(form, "Welcome")
        info = r.net("user", "info", "dave").stdout.decode()
        self.assertIn(r.home("dave"), info)
        self.assertNotIn(victim, info)
        self.assertEqual(r.tree(victim), victim_tree)

        # An existing account's name.
        users = r.net("user", "list").stdout
        ann_tree = r.tree(r.home("ann"))
        self.sign_up("ann", "Other-pw-1", heading="Sign-up refused")
        self.assertEqual(r.net("user", "list").stdout, users)
        self.assertTrue(r.logon("ann", "Ann-pw-1"))
        self.assertFalse(r.logon("ann", "Other-pw-1"))
        self.assertEqual(r.tree(r.home("ann")), ann_tree)

        # A wrong list password: settings, deletion and re-creation refused.
        self.open()
        form = self.form("LA")
        self.fill(form, mlname="team", mlpass="List-pw-1")
        self.submit(form, "List settings")
        lists = r.export(LISTS_KEY)
        self.open(CGI + "?mode=LS&mlname=team")
        form = self.form("LS")
        self.fill(form, mlpass="List-pw-2", mltitle="[changed]", mlmember="eve@" + DOMAIN)
        self.submit(form, "List settings")
        self.assertEqual(self.error(), "The list password is wrong.")
        self.assertEqual(self.driver.find_element(By.NAME, "mltitle").get_attribute("value"), "")
        self.open()
        form = self.form("LA")
        self.fill(form, mlname="team", mlpass="List-pw-2")
        self.submit(form, "List not created")
        self.assertEqual(self.error(), "The list password is wrong.")
        self.open(CGI + "?mode=LD&mlname=team")
        form = self.form("LD")
        self.fill(form, mlpass="List-pw-2")
        self.submit(form, "List not deleted")
        self.assertEqual(self.error(), "The list password is wrong.")
        self.assertEqual(r.export(LISTS_KEY), lists)


if __name__ == "__main__":
    cgisite.main(unittest.main)
