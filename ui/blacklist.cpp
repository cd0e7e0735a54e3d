/*
 * Builds one SQL condition, with its bound values, that keeps unwanted catalogue classes out of a
 * search. Two fixed tables feed it: full class names go into a NOT IN list, and name fragments
 * become one NOT LIKE test each. build_exclusion_sql walks the tables in that order and writes
 * placeholders and values in step, so the nth question mark in the text belongs to the nth value.
 * Nothing is kept between calls; each one returns a fresh text and list for the caller to add to
 * its own query.
 */
#include "ui/blacklist.h"

#include "core/util/files.h"

namespace hoardex::blacklist {

// Entries are compared as they stand, so each must keep the catalogue's own mix of upper and lower
// case. The length is part of the type and stands in the header too, so adding or removing a name
// means changing 242 in both places. Too many names fail to compile, while too few leave empty
// views at the end, each of which would still get a placeholder and a bound value. The order of
// names has no effect on the result.
const std::array<std::string_view, 242> EXACT_CLASSNAMES = {
    "AEGS_Reclaimer_Salvage_Arm", "AMRS_AAgun_CC_S3", "ANVL_Asgard_Nose_Turret_S4",
    "ANVL_BallisticGatling_Bespoke", "ANVL_Hawk_EMP_Device_S2", "ANVL_Lightning_F8",
    "ANVL_Lightning_F8_Fleetweek", "ANVL_Lightning_F8_Fleetweek_DarkBlue",
    "ANVL_Lightning_F8_Fleetweek_Grey", "ANVL_Lightning_F8_Fleetweek_LightBlue",
    "ANVL_Lightning_F8_Fleetweek_White", "ANVL_Lightning_F8C_Turret_S3", "ANVL_Lightning_F8_Turret_S5",
    "ANVL_Valkyrie_Advocacy", "ANVL_Valkyrie_Nose_Turret_S3", "APAR_BallisticGatling_S4_LowPoly",
    "ARGO_MOTH_Salvage_Arm", "ARGO_MPUV_Arm", "ARGO_SRV_MainTractorBeamArm", "BEHR_BallisticCannon_S7_Idris",
    "BEHR_BallisticGatling_S7_Collector", "BEHR_JavelinBallisticCannon_S7",
    "BEHR_JavelinBallisticCannon_S7_Dummy", "BEHR_LaserCannon_S6_SecurityNetwork",
    "BEHR_LaserCannon_S6_Turret", "BEHR_LaserCannon_S7_Idris_M", "BEHR_LaserCannon_S7_Idris_M_Dummy",
    "BEHR_LaserCannon_S7_Turret", "BEHR_LaserCannon_SF7E_S7_Collector",
    "BEHR_LaserRepeater_S10_SecurityNetwork", "BEHR_LaserRepeater_S10_SecurityNetwork_Weak",
    "BEHR_LaserRepeater_VNG_S2", "BEHR_PC2_Dual_S1", "BEHR_PC2_Dual_S3", "BEHR_PC2_Dual_S4",
    "BEHR_PC2_Dual_S4_Fixed", "behr_rifle_ballistic_01_white02_tow", "behr_smg_ballistic_01_white02_tow",
    "Bengal_BallisticCannon_S7", "Bengal_BallisticCannon_S8", "Bengal_BallisticGatling_S6",
    "Bengal_Turret_BallisticCannon_S8", "Carryable_1H_CU_Glowstick_Pink_Active",
    "Carryable_1H_CU_Glowstick_Pink_Active_Prison", "Carryable_1H_CY_cup_plastic_1_a_throwable",
    "Carryable_1H_SQ_Flair_Coin_1_h", "Carryable_1H_SQ_Flair_Coin_1_k", "Carryable_1H_SQ_Flair_Coin_1_l",
    "Carryable_1H_SQ_Flair_Coin_1_m", "Carryable_1H_SQ_Flair_Coin_1_n", "Carryable_1H_SQ_Flair_Coin_1_o",
    "Carryable_1H_SQ_kopion_horn_1_a", "Carryable_1H_SQ_marok_gem_1_a", "Carryable_1H_SQ_Pristine_Medal",
    "Carryable_2H_CY_harvestable_stonebug_1_a", "Carryable_2H_FL_Biscuit_Jar_1_a",
    "Carryable_utensil_skewer", "COOL_AEGS_S04_Idris_SCItem", "COOL_ORIG_S04_890J_SCItem",
    "COOL_RSI_S04_Polaris_SCItem", "CRUS_Spirit_Nose_Turret_S3", "ctl_shirt_07_nvy01_04_nodecal",
    "customizer_pants", "customizer_shirt", "customizer_shoes", "Default_Fixed_Mount_S3",
    "Default_Fixed_Mount_S4", "DRAK_Corsair_Remote_Turret_S4", "DRAK_Golem_Mining_Arm",
    "DRAK_Vulture_Salvage_Arm_Left", "DRAK_Vulture_Salvage_Arm_Right", "Drink_bottle_water_01_NPE_a",
    "Drink_can_crushable_01_a", "Drink_cup_coffee_01_a_Trash", "Drink_glass_liquid_test",
    "Drink_mug_coffee_fluid_1_b", "ESPR_Prowler_Utility_Tractor_Beam_Arm", "Food_box_noodle_01_a_Animation",
    "Food_box_noodle_01_ramian_a", "Food_noodle_ball_1_a", "Food_Skewered_Rat_Pile_Raw",
    "Food_Skewered_Rat_Pile_Roasted", "GMRCK_S02_BEHR_Single_S02", "GMRCK_S02_BEHR_Single_S02_Cyclone_AA",
    "GMRCK_S03_TMBL_Dual_S02_Cyclone_MT_Left", "GMRCK_S03_TMBL_Dual_S02_Cyclone_MT_Right",
    "GMRCK_S06_TMBL_Nova_Custom", "grin_multitool_01_AI", "grin_multitool_01_default_charge_drain",
    "grin_multitool_01_default_cutter", "grin_multitool_01_default_cutter_AI",
    "grin_multitool_01_default_grapple", "grin_multitool_01_default_healing",
    "grin_multitool_01_default_mining", "grin_multitool_01_default_salvage_repair",
    "grin_multitool_01_default_tractorbeam", "grin_multitool_01_default_tractorbeam_maelstromtest",
    "grin_multitool_01_energy_placeholder", "invisible_armor_light_core", "JDRV_WETK_S04_Idris_SCItem",
    "KLWE_LaserRepeater_S5_Idris_M", "ksar_rifle_energy_01_tow", "LFSP_Filter_subItem_standard",
    "lfsp_s04_aegs_idris", "lfsp_s04_orig_890", "lfsp_s04_rsi_polaris", "Mannequin_NoDraw_PMA_Shirt",
    "Mount_Gimbal_S3_Polaris", "Mount_Gimbal_S4_Polaris", "Mount_Gimbal_S6_Polaris",
    "Mount_Gimbal_S6_Polaris_Right", "Mount_Gimbal_S7_Idris", "MISC_Fortune_Salvage_Arm",
    "MISC_Hull_C_Nose_Turret_S5", "MISC_Prospector_Mining_Arm", "MISC_Reliant_Remote_Tractor_Turret",
    "MISC_Reliant_Wing_Dual_Turret_S4", "MISC_Starlancer_Dual_Gimbal", "MISC_Starlancer_TAC_Missile_Gimbal",
    "MISC_Starlancer_TAC_Missile_Gimbal_R", "Mount_Gimbal_Mining", "Mount_Gimbal_Mining_MPUV",
    "Mount_Gimbal_Salvage", "MRCK_S01_Krig_quad", "MRCK_S01_Krig_quad_right",
    "MRCK_S01_RSI_Aurora_Mk2_Combat_Module_Rack", "MRCK_S02_BEHR_Single_S02_Cyclone_AA",
    "MRCK_S02_Krig_Triple", "MRCK_S02_Krig_Triple_Right", "MRCK_S02_MISC_Fury",
    "MRCK_S02_ORIG_100i_Dual_S02", "MRCK_S02_ORIG_400i_Octo_S01", "MRCK_S02_ORIG_400i_Octo_S01_L",
    "MRCK_S03_TEMP_BOMB", "MRCK_S03_VNCL_Quad_S01", "MRCK_S03_VNCL_Quad_S01_Blade", "MRCK_S04_AEGS_Redeemer",
    "MRCK_S04_AEGS_Vanguard", "MRCK_S04_ANVL_Lightning_F8_Quad", "MRCK_S04_CNOU_Quad_S02_Left",
    "MRCK_S04_CNOU_Quad_S02_Right", "MRCK_S04_ESPR_Talon", "MRCK_S04_ESPR_Talon_CAP",
    "MRCK_S04_ESPR_Talon_CAP_R", "MRCK_S04_GAMA_Quad_S02", "MRCK_S04_MISC_Starlancer",
    "MRCK_S04_MISC_Starlancer_TAC_Turret", "MRCK_S04_ORIG_400i_Octo_S02", "MRCK_S04_ORIG_400i_Octo_S02_L",
    "MRCK_S04_ORIG_Octo_S01", "MRCK_S04_RSI_Constellation", "MRCK_S04_RSI_Scorpius",
    "MRCK_S04_RSI_Scorpius_bottom_right", "MRCK_S04_RSI_Scorpius_top_left",
    "MRCK_S04_RSI_Scorpius_top_right", "MRCK_S04_RSI_Zeus_Left", "MRCK_S04_RSI_Zeus_Right",
    "MRCK_S04_VNCL_Quad_S02", "MRCK_S05_AEGS_Idris_Left", "MRCK_S05_AEGS_Idris_Right",
    "MRCK_S05_BEHR_PDC_Missile_16_S1", "MRCK_S05_BEHR_Quad_S03_a", "MRCK_S05_CRUS_Starfighter_Left",
    "MRCK_S05_CRUS_Starfighter_Right", "MRCK_S05_DRAK_Herald_Nine_S02", "MRCK_S05_MISC_Freelancer_MIS_Left",
    "MRCK_S05_MISC_Freelancer_MIS_Right", "MRCK_S05_MISC_Reliant_Left", "MRCK_S05_MISC_Reliant_Right",
    "MRCK_S05_ORIG_325a_Quad_S03", "MRCK_S05_ORIG_600i_Quad_S03", "MRCK_S05_ORIG_600i_Quad_S03_Lower_Left",
    "MRCK_S05_ORIG_600i_Quad_S03_Lower_Right", "MRCK_S05_ORIG_600i_Quad_S03_Upper_Right",
    "MRCK_S05_ORIG_890J_Quad_S03", "MRCK_S05_ORIG_890J_Quad_S03_R", "MRCK_S05_RSI_Constellation",
    "MRCK_S05_RSI_Perseus_Torpedo_Holder", "MRCK_S05_RSI_Perseus_Torpedo_L",
    "MRCK_S05_RSI_Perseus_Torpedo_R", "MRCK_S05_RSI_Scorpius_Turret_Octo_S2_Left",
    "MRCK_S05_RSI_Scorpius_Turret_Octo_S2_Right", "MRCK_S06_BEHR_Beehive_S02", "MRCK_S06_MISC_Hull_B",
    "MRCK_S06_TMBL_Nova_Custom", "MRCK_S07_ANVL_Asgard_16_S03", "MRCK_S08_AEGS_Idris",
    "MRCK_S10_AEGS_Idris_Nose_S12_Torpedo", "MRCK_S10_RSI_Polaris_Left", "MRCK_S10_RSI_Polaris_Right",
    "MRCK_S10_RSI_Polaris_Torpedo", "MRCK_S10_RSI_Polaris_Torpedo_Cylinder_Right_Inner",
    "MRCK_S10_RSI_Polaris_Torpedo_lb", "MRCK_S10_RSI_Polaris_Torpedo_Left",
    "MRCK_S10_RSI_Polaris_Torpedo_lt", "MRCK_S10_RSI_Polaris_Torpedo_rb", "MRCK_S10_RSI_Polaris_Torpedo_rt",
    "MRCK_S4_RSI_Polaris_Turret", "MRCK_TALN_Colonial_S3x8", "MRCK_TALN_Colonial_S3x8_Orison",
    "MXOX_EMP_Device_S2", "nodraw_cds_undersuit_01_01_01", "none_consumable_hackingchip_05",
    "ops_tieSim_shirt_04_01_01", "ORIG_600i_SCItem_Remote_Turret_Bottom_Exec_S5",
    "ORIG_600i_SCItem_Remote_Turret_Bottom_S5", "ORIG_600i_SCItem_Remote_Turret_Exec_S5",
    "ORIG_600i_SCItem_Remote_Turret_S5", "ORIG_890j_SCItem_Remote_Turret_2_S5",
    "ORIG_890j_SCItem_Remote_Turret_Missile_Lower_Left",
    "ORIG_890j_SCItem_Remote_Turret_Missile_Lower_Right", "ORIG_890j_SCItem_Remote_Turret_Missile_Top_Left",
    "ORIG_890j_SCItem_Remote_Turret_Missile_Top_Right", "ORIG_890j_SCItem_Remote_Turret_S5",
    "Paint_Cutlass_Black_Procyon", "Paint_Reclaimer_Default", "Paint_Reclaimer_NineTails",
    "Paint_Sabre_Procyon", "POWR_AEGS_S04_Idris_SCItem", "POWR_AEGS_S04_Reclaimer_SCItem",
    "POWR_RSI_S04_Bengal_SCItem", "POWR_ORIG_S04_890J_SCItem", "POWR_RSI_S04_Polaris_SCItem",
    "QDRV_WETK_S04_Idris_TEMP", "RPOD_S3_HRST_18x_S1", "RSI_Mantis_EMP_Device",
    "rsi_odyssey_undersuit_helmet_RadarTest", "RSI_Perseus_Remote_Turret_Bottom_S3",
    "RSI_Perseus_Remote_Turret_Top_S3", "rsi_pilot_flightsuit_helmet_01_01_jimmy",
    "RSI_Salvation_Salvage_Arm_Left", "RSI_Salvation_Salvage_Arm_Right", "RSI_Zeus_Remote_Turret_Bottom_S3",
    "RSI_Zeus_Remote_Turret_Top_S3", "RSI_Zeus_Tractor_Beam_Arm", "sasu_pistol_toy_01_ea_elim",
    "SHLD_GODI_S04_Idris_Pirate_SCItem", "SHLD_ORIG_S04_890J_SCItem", "SHLD_RSI_S04_Polaris_SCItem",
    "TMBL_EMP_Device_S1", "UMNT_MISC_S03_PL01", "weaponMount_nvtc_optics_holo_x1_s1",
};

// A fragment hits anywhere in a name, so a short one reaches far. The leading underscore demands
// one character before the word: _temp hits both x_temp and attempt, but not a name that begins
// with temp, so a class starting with template is caught only by the separate template entry.
const std::array<std::string_view, 13> CONTAINS_SUBSTRINGS = {
    "cbd_hat_03_citcon2954prez", "collapsed", "_default", "destroyed", "eld_shirt_04_citcon2954prez",
    "_fake", "lowpoly", "MISC_Fury_Dual", "_temp", "template", "_tsg", "_unmanned", "unprocessed",
};

// A row whose ClassName is NULL is dropped as well, since NOT IN and NOT LIKE then both give NULL
// and a WHERE clause keeps only what is true. Placeholders are positional, so the condition has to
// stand after the caller's own placeholders in the statement.
Exclusion build_exclusion_sql(std::string_view alias) {
  // An alias is needed when the query joins several tables that have a ClassName column, because
  // SQLite rejects the bare name as ambiguous. The same text is reused for the IN test and every
  // fragment test.
  std::string col = alias.empty() ? std::string("ClassName") : db::quote_ident(alias) + ".ClassName";
  Exclusion out;
  // One value per placeholder: 242 + 13 = 255.
  out.values.reserve(EXACT_CLASSNAMES.size() + CONTAINS_SUBSTRINGS.size());
  std::string in;
  // Three characters per name cover a question mark, a comma and a space. The first mark has no
  // separator, so 242 names use 1 + 241 * 3 = 724 of the 726 reserved.
  in.reserve(EXACT_CLASSNAMES.size() * 3);
  for (auto name : EXACT_CLASSNAMES) {
    // The list is empty only before the first name, so a separator falls between marks and never
    // leads or trails.
    if (!in.empty()) in += ", ";
    in += '?';
    out.values.emplace_back(name);
  }
  // The last bracket here closes the IN list only; the outer one stays open for the fragment
  // tests.
  out.sql = "(" + col + " NOT IN (" + in + ")";
  for (auto fragment : CONTAINS_SUBSTRINGS) {
    // Joined with AND, so a class survives only if it avoids every fragment. LOWER on the column
    // pairs with the lower-casing of the fragment: MISC_Fury_Dual is bound as %misc_fury_dual%.
    out.sql += " AND LOWER(" + col + ") NOT LIKE ?";
    out.values.emplace_back("%" + util::lower(fragment) + "%");
  }
  // The outer brackets make the whole a single term, so a caller can put it next to AND, OR or NOT
  // without changing how the tests group.
  out.sql += ")";
  return out;
}

}  // namespace hoardex::blacklist
