"""End-to-end: the garment tab's assistant against the local stand-in services. Signed in at the
user centre with the demo phone and code, the wholesale tenant's Pellum identity gets its
assistant from the Pellum AI service: the history holds the conversation of the day before
(synced from the service), the analysis catalogue shows the service's questions, a question
asked slowly shows its answer growing piece by piece until it is whole with its query table,
and a question of the catalogue is asked and answered. Each step is checked in the stand-ins'
record and saves a screenshot into the output folder.

Run inside a private session bus:
    dbus-run-session -- /usr/bin/python3 tests/e2e/e2e_garment_assistant.py --build build/test --out build/test/e2e-garment
"""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_desktop import wait_for  # noqa: E402
from e2e_sign_in import DEMO_CODE, DEMO_PHONE, KEY_RETURN, Scenario, run_scenario  # noqa: E402

# The stand-in Pellum AI service answers "慢慢" questions in twelve pieces over half a minute and
# adds its sales table to a question about "数据".
SLOW_QUESTION = "请慢慢汇报本周销售数据"
ANSWER_END = "建议提前备货。"
EARLIER_CONVERSATION = "上周哪些款式卖得最好"
CATALOGUE_PROMPT = "库存风险：哪些款式库存积压最严重？"


class GarmentAssistantScenario(Scenario):
    def pellum_requests(self, path):
        return [request for request in self.assistant_state()["pellum_requests"] if request["path"] == path]

    def assistant_state(self):
        import json
        import ssl
        import urllib.request

        context = ssl.create_default_context(cafile=os.path.join(self.build_dir, "standin", "ca.pem"))
        with urllib.request.urlopen(f"{self.standin_origin}/_standin/assistant/state", context=context,
                                    timeout=30) as reply:
            return json.loads(reply.read().decode("utf-8"))

    def sign_in_at_the_user_centre(self):
        self.expect_login_page()
        self.window.click(self.window.find("push button", "Dovetta / Pellum登录"))
        wait_for("the garment tab to be chosen",
                 lambda: self.window.is_checked(self.window.find("push button", "Dovetta / Pellum登录")))
        self.type_into("手机号", DEMO_PHONE)
        self.agree_to_terms()
        self.send_code()
        self.type_into("短信验证码", DEMO_CODE)
        self.sign_in()
        self.expect_signed_in()
        self.window.find("heading", "VandrelAI", timeout=60)

    def history_from_the_service(self):
        # The history of the day before, brought from the service by the first load.
        self.window.find("push button", contains=EARLIER_CONVERSATION, timeout=120)
        if not self.pellum_requests("/api/conversations"):
            raise AssertionError("the history was not asked of the service")
        self.step("garment-history")

    def catalogue(self):
        self.window.click(self.window.find("push button", "AI分析", timeout=60))
        self.window.find("push button", "本周销售分析：本周销量最好的款式有哪些？", timeout=60)
        self.window.find("push button", CATALOGUE_PROMPT, timeout=30)
        if not self.pellum_requests("/api/analysis/templates"):
            raise AssertionError("the catalogue was not asked of the service")
        self.step("garment-catalogue")

    def composer(self):
        return self.window.find("text", "向VandrelAI提问", timeout=60)

    def ask(self, question):
        wait_for("the composer to take input", lambda: self.window.is_enabled(self.composer()), 60)
        self.window.click(self.composer())
        wait_for("the composer to take the focus", lambda: self.window.is_focused(self.composer()), 30)
        self.type_checked(self.composer, question)
        self.window.press_key(KEY_RETURN)
        self.window.find("paragraph", question, timeout=30)

    def streamed_answer(self):
        self.window.press_shortcut(0x6E)  # Ctrl+N: a new conversation
        self.ask(SLOW_QUESTION)
        opening = f"关于「{SLOW_QUESTION}」"

        def text_so_far():
            for label in self.window.query("label", contains=opening[:6]):
                text = label.name or ""
                if ANSWER_END not in text:
                    return text
            return None

        # Piece by piece: a part of the answer, then a longer part, while it is still coming.
        first = wait_for("the first pieces of the answer", text_so_far, 60)
        self.step("garment-answer-streaming")
        wait_for("more of the answer", lambda: (text_so_far() or "") != first and len(text_so_far() or "") > len(first), 60)
        whole = wait_for("the whole answer",
                         lambda: next((label for label in self.window.query("label", contains=ANSWER_END)), None), 120)
        if not whole.name.startswith(opening):
            raise AssertionError(f"not the answer to the question: {whole.name!r}")
        # The query table of the sales figures stands under the text.
        self.window.find("table cell", contains="亚麻衬衫", timeout=30)
        asked = self.pellum_requests("/api/chat")
        if not asked or asked[-1]["question"] != SLOW_QUESTION or asked[-1]["epid"] != 1:
            raise AssertionError(f"the service did not get the question: {asked!r}")
        self.step("garment-answer-whole")

    def catalogue_question(self):
        self.window.click(self.window.find("push button", "AI分析", timeout=60))
        self.window.click(self.window.find("push button", CATALOGUE_PROMPT, timeout=60))
        self.window.find("paragraph", "哪些款式库存积压最严重？", timeout=60)
        wait_for("the answer to the catalogue's question",
                 lambda: self.window.query("label", contains="关于「哪些款式库存积压最严重？」"), 120)
        wait_for("the stand-ins to get the catalogue's question",
                 lambda: any(r["question"] == "哪些款式库存积压最严重？" for r in self.pellum_requests("/api/chat")), 60)
        self.step("garment-catalogue-answered")

    def run(self):
        self.start()
        self.start_program()
        self.sign_in_at_the_user_centre()
        self.step("garment-signed-in")
        self.history_from_the_service()
        self.catalogue()
        self.streamed_answer()
        self.catalogue_question()
        self.quit_program()


if __name__ == "__main__":
    sys.exit(run_scenario(GarmentAssistantScenario, "garment assistant"))
